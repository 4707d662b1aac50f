/*
 * Builds the requests to the board service as plain values and turns its answers into typed
 * results, with no network work of its own. A caller sends a Request, then passes the status and
 * body to the matching parser, which checks the status before it reads the JSON and gives nullopt
 * for an answer it cannot use. A score's post is judged by its status alone, in postOutcome(). The
 * functions share no mutable state, so their order is up to the caller.
 */
#include "platform/boardclient/BoardApi.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kip::boardapi {
namespace {

using nlohmann::json;

// A missing key becomes 0 or an empty name, so a partial line still gives an entry. The caller
// must pass an object, because value() throws on other JSON types.
BoardEntry entryFrom(const json& line) {
  return {line.value("rank", 0LL), line.value("player", 0LL), line.value("name", std::string()),
          line.value("score", 0LL)};
}

// Waiting has no word here: it marks scores still in the local outbox, which the service cannot
// report.
std::optional<BoardPost::Status> statusFrom(const std::string& name) {
  if (name == "pending") return BoardPost::Status::Pending;
  if (name == "verified") return BoardPost::Status::Verified;
  if (name == "refused") return BoardPost::Status::Refused;
  return std::nullopt;
}

}  // namespace

void checkServiceUrl(const std::string& url) {
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const auto host = http ? url.substr(url.find("//") + 2) : std::string();
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
    throw std::invalid_argument("board URL '" + url + "': expected http://HOST:PORT");
}

Request signIn(const std::string& name) { return {"POST", "/v1/players", json{{"name", name}}.dump(), false}; }

std::optional<BoardIdentity> identityFrom(int status, const std::string& body) {
  if (status != 201) return std::nullopt;
  // With exceptions off, malformed JSON gives a discarded value, which fails the is_object() test
  // below.
  const json answer = json::parse(body, nullptr, false);
  // is_object() has to come first, as value() throws on anything else. A missing player reads as 0
  // and is refused with the other non-positive ids.
  if (!answer.is_object() || answer.value("player", 0LL) <= 0 || !answer.contains("token") ||
      !answer["token"].is_string())
    return std::nullopt;
  return BoardIdentity{answer["player"].get<std::int64_t>(), answer["token"].get<std::string>()};
}

Request rename(std::int64_t player, const std::string& name) {
  return {"POST", "/v1/players/" + std::to_string(player) + "/name", json{{"name", name}}.dump(), true};
}

Request top(const std::string& board, int n) {
  return {"GET", "/v1/boards/" + board + "/top?n=" + std::to_string(n), {}, false};
}

std::optional<std::vector<BoardEntry>> entriesFrom(int status, const std::string& body) {
  if (status != 200) return std::nullopt;
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object() || !answer.contains("entries") || !answer["entries"].is_array()) return std::nullopt;
  std::vector<BoardEntry> entries;
  for (const auto& line : answer["entries"])
    if (line.is_object()) entries.push_back(entryFrom(line));
  return entries;
}

Request ownLine(const std::string& board, std::int64_t player) {
  return {"GET", "/v1/boards/" + board + "/players/" + std::to_string(player), {}, false};
}

std::optional<BoardEntry> ownLineFrom(int status, const std::string& body) {
  if (status != 200) return std::nullopt;
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  return entryFrom(answer);
}

Request recentPosts(const std::string& board, std::int64_t player, int n) {
  return {"GET", "/v1/boards/" + board + "/players/" + std::to_string(player) + "/posts?n=" + std::to_string(n), {},
          false};
}

std::optional<std::vector<BoardPost>> postsFrom(int status, const std::string& body) {
  if (status != 200) return std::nullopt;
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object() || !answer.contains("posts") || !answer["posts"].is_array()) return std::nullopt;
  std::vector<BoardPost> posts;
  for (const auto& line : answer["posts"]) {
    if (!line.is_object() || !line.contains("status") || !line["status"].is_string()) continue;
    const auto state = statusFrom(line["status"].get<std::string>());
    if (!state) continue;  // a state this game does not know yet: not shown rather than shown wrong
    BoardPost post{line.value("post", 0LL), line.value("score", 0LL), *state, {}};
    if (line.contains("reason") && line["reason"].is_string()) post.reason = line["reason"].get<std::string>();
    posts.push_back(std::move(post));
  }
  return posts;
}

Request postScore(const std::string& board, std::int64_t player, std::int64_t score,
                  const std::string& packedRecording) {
  json body{{"player", player}, {"score", score}};
  // Without a recording the key is left out rather than sent empty.
  if (!packedRecording.empty()) body["recording"] = packedRecording;
  return {"POST", "/v1/boards/" + board + "/scores", body.dump(), true};
}

// 404 gives true; 408, 429, 503 and 0 (no answer) give false, so those posts stay in the outbox
// for another try.
bool refusedForGood(int status) { return status >= 400 && status < 500 && status != 429 && status != 408; }

// A 202 counts as sent, while a 500 or 0 sets no flag, so settled() is false and flushOutbox()
// stops there.
PostOutcome postOutcome(int status) {
  PostOutcome outcome;
  outcome.sent = status == 200 || status == 202;
  outcome.refused = refusedForGood(status);
  // Its store was replaced: the next sign-in asks for a new identity instead of failing for good.
  outcome.unknownPlayer = status == 403;
  return outcome;
}

}  // namespace kip::boardapi
