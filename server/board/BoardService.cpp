/*
 * Maps HTTP routes onto calls to a board store and turns the results into JSON answers. A handler
 * runs its checks in order and returns at the first that fails, by which time that check has
 * written the refusal; the store is changed only after the checks have passed. Store failures
 * travel as exceptions up to one wrapper around the handlers, which picks the status. The
 * installed routes keep using this object's store, settings and limiters, so it must outlive the
 * server's use of them.
 */
#include "server/board/BoardService.h"

#include <httplib.h>

#include <functional>
#include <iostream>

#include <nlohmann/json.hpp>

#include "server/board/Checks.h"
#include "server/board/Tokens.h"

namespace kip::board {
namespace {

using nlohmann::json;
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

constexpr const char* kJson = "application/json";

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // dump throws on a string that is not valid UTF-8. Within a guarded handler that ends as a 500,
  // which replaces the status set above.
  res.set_content(body.dump(), kJson);
}

// Only fills in the response, so the caller still has to return. Being void, it lets a handler do
// both with "return refuse(...)".
void refuse(httplib::Response& res, int status, const std::string& message) {
  answer(res, status, json{{"error", message}});
}

json standingJson(const Standing& standing) {
  return {{"rank", standing.rank},
          {"player", standing.player},
          {"name", standing.name},
          {"score", standing.score}};
}

// The body as a JSON object, or a 400 already written.
std::optional<json> objectBody(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, bad input (an empty body included) gives a discarded value. A thrown
  // parse error would reach the wrapper and come out as a 500 instead of a 400.
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    refuse(res, 400, "body is not valid JSON");
    return std::nullopt;
  }
  // Valid JSON such as [] or 3 gets this far, but the handlers look up fields by key.
  if (!body.is_object()) {
    refuse(res, 400, "body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// A store that fails is the service's fault, not the player's: 503, and the reason goes to the
// operator's log rather than to the client.
Handler guarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const StoreError& error) {
      std::cerr << "kip-board: " << req.method << ' ' << req.path << ": " << error.what() << '\n';
      refuse(res, 503, "storage unavailable, try again later");
    } catch (const std::exception& error) {
      // Anything else derived from std::exception lands here, such as a JSON type error. The
      // client sees only the general message.
      std::cerr << "kip-board: " << req.method << ' ' << req.path << ": " << error.what() << '\n';
      refuse(res, 500, "internal error");
    }
  };
}

std::string defaultMessage(int status) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "no such resource";
    case 405: return "method not allowed";
    case 413: return "body too large";
    case 414: return "request line too long";
    default: return "request refused";
  }
}

}  // namespace

BoardService::BoardService(BoardStore& store, ServiceSettings settings, Limiter* postLimiter)
    : store_(store),
      settings_(std::move(settings)),
      ownPostLimiter_(settings_.postsPerSecond, settings_.postBurst),
      postLimiter_(postLimiter ? *postLimiter : ownPostLimiter_),
      signInLimiter_(settings_.signInsPerMinute / 60.0, settings_.signInBurst) {}

void BoardService::install(httplib::Server& server) {
  server.set_payload_max_length(settings_.maxBodyBytes);

  // Answers that httplib makes itself (a body too large, a path nobody serves, a broken request)
  // get the same JSON shape as ours.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
    // httplib also calls this for error statuses set by the handlers. A body means refuse has
    // already explained the error, and without this test the default message would overwrite it.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, res.status, defaultMessage(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Catches what guarded lets through, namely exceptions not derived from std::exception.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        refuse(res, 500, "internal error");
      });

  // The board in the path, or a 4xx already written.
  auto knownBoard = [this](const std::string& board, httplib::Response& res) {
    // Shape comes before membership: a malformed id is a 400, a well-formed one that is not in the
    // settings a 404.
    if (!isBoardId(board)) {
      refuse(res, 400, "a leaderboard id is 18 characters of letters, digits, '_' or '-'");
      return false;
    }
    if (!settings_.boards.contains(board)) {
      refuse(res, 404, "unknown leaderboard");
      return false;
    }
    return true;
  };

  // A write for `player` with `token`: the player's own token, then the player's allowance for
  // this kind of write (posts and renames have buckets of their own); false with the 4xx already
  // written. An unknown player and a wrong token get the same answer, so the answer does not tell
  // which player ids exist; a forged write uses up nobody's allowance.
  struct WriteKind {
    const char* bucket;
    const char* notOwn;
    const char* tooMany;
  };
  // Handlers capture this lambda and knownBoard by copy, because both locals are gone once install
  // returns.
  auto ownWrite = [this](const WriteKind& kind, std::int64_t player, const std::string& token,
                         httplib::Response& res) {
    const auto record = store_.findPlayer(player);
    if (!record || !sameHash(record->tokenHash, tokenHash(token))) {
      refuse(res, 403, kind.notOwn);
      return false;
    }
    // The prefix keeps the kinds apart: player 42 posts from "post:42" and renames from "name:42".
    if (!postLimiter_.allow(kind.bucket + std::to_string(player))) {
      res.set_header("Retry-After", "1");
      refuse(res, 429, kind.tooMany);
      return false;
    }
    return true;
  };
  // Static storage lets the handlers use these without capturing them, also after install has
  // returned.
  static constexpr WriteKind kRename{"name:", "this token does not rename this player", "too many renames, slow down"};
  static constexpr WriteKind kPost{"post:", "this token does not post for this player", "too many posts, slow down"};

  server.Get("/v1/health", guarded([this](const httplib::Request&, httplib::Response& res) {
               // "ok" is constant; a store that throws shows up as the wrapper's 503, not as
               // false.
               answer(res, 200, json{{"ok", true}, {"store", store_.describe()}});
             }));

  server.Post("/v1/players", guarded([this](const httplib::Request& req, httplib::Response& res) {
                const auto body = objectBody(req, res);
                if (!body) return;
                if (!body->contains("name")) return refuse(res, 400, "name is missing");
                // Checked ahead of the limiter, so a refused name takes nothing from the address's
                // allowance.
                if (const auto problem = nameProblem(body->at("name")))
                  return refuse(res, 400, *problem);
                // Each sign-in adds a player for good: bounded per address, so one caller cannot
                // fill the store.
                if (!signInLimiter_.allow(req.remote_addr)) {
                  res.set_header("Retry-After", "60");
                  return refuse(res, 429, "too many sign-ins from this address, try again later");
                }
                const auto name = body->at("name").get<std::string>();
                // The plain token appears only in this answer. The store gets its hash, so no
                // route can hand the token out again.
                const std::string token = newToken();
                const std::int64_t id = store_.addPlayer(name, tokenHash(token));
                answer(res, 201, json{{"player", id}, {"name", name}, {"token", token}});
              }));

  // A player renames only itself: the token is checked exactly as for a post, and the new name
  // as at sign-in. The boards show the new name from the next read on.
  server.Post(R"(/v1/players/([^/]+)/name)",
              guarded([this, ownWrite](const httplib::Request& req, httplib::Response& res) {
                const auto player = numberInPath(std::string(req.matches[1]));
                if (!player) return refuse(res, 400, "player must be a positive integer id");
                const auto token = bearerToken(req.get_header_value("Authorization"));
                if (!token) return refuse(res, 401, "an Authorization: Bearer token is required");
                const auto body = objectBody(req, res);
                if (!body) return;
                if (!body->contains("name")) return refuse(res, 400, "name is missing");
                if (const auto problem = nameProblem(body->at("name")))
                  return refuse(res, 400, *problem);
                // Comes last because it reads the store and draws on the player's allowance; a
                // malformed request costs neither.
                if (!ownWrite(kRename, *player, *token, res)) return;
                const auto name = body->at("name").get<std::string>();
                // A rename the store turns down gets the same 403 as a wrong token.
                if (!store_.renamePlayer(*player, name))
                  return refuse(res, 403, kRename.notOwn);
                answer(res, 200, json{{"player", *player}, {"name", name}});
              }));

  server.Post(R"(/v1/boards/([^/]+)/scores)",
              guarded([this, knownBoard, ownWrite](const httplib::Request& req, httplib::Response& res) {
                const std::string board = req.matches[1];
                if (!knownBoard(board, res)) return;
                const auto token = bearerToken(req.get_header_value("Authorization"));
                if (!token) return refuse(res, 401, "an Authorization: Bearer token is required");
                const auto body = objectBody(req, res);
                if (!body) return;
                // A missing field and an unacceptable value both end as nullopt and share one
                // message.
                const auto player =
                    body->contains("player") ? playerIdFrom(body->at("player")) : std::nullopt;
                if (!player) return refuse(res, 400, "player must be a positive integer id");
                const auto score =
                    body->contains("score") ? scoreFrom(body->at("score")) : std::nullopt;
                if (!score)
                  return refuse(res, 400, "score must be an integer from 0 to 9223372036854775807");
                if (!ownWrite(kPost, *player, *token, res)) return;
                const PostOutcome outcome = store_.postScore(board, *player, *score);
                // A score that does not improve on the best is still a 200; "improved" tells the
                // client which it was.
                answer(res, 200,
                       json{{"player", *player},
                            {"board", board},
                            {"best", outcome.best},
                            {"rank", outcome.rank},
                            {"improved", outcome.improved}});
              }));

  server.Get(R"(/v1/boards/([^/]+)/top)",
             guarded([this, knownBoard](const httplib::Request& req, httplib::Response& res) {
               const std::string board = req.matches[1];
               if (!knownBoard(board, res)) return;
               int n = 10;
               if (req.has_param("n")) {
                 const auto wanted = numberInPath(req.get_param_value("n"));
                 // Too large a number is refused, not cut down to the limit, and the test precedes
                 // the narrowing to int, which could otherwise change the value.
                 if (!wanted || *wanted > kMaxTop)
                   return refuse(res, 400, "n must be an integer from 1 to " + std::to_string(kMaxTop));
                 n = static_cast<int>(*wanted);
               }
               // Starts as an array so that a board without scores answers [] and not null.
               json entries = json::array();
               for (const auto& standing : store_.top(board, n)) entries.push_back(standingJson(standing));
               answer(res, 200, json{{"board", board}, {"entries", std::move(entries)}});
             }));

  server.Get(R"(/v1/boards/([^/]+)/players/([^/]+))",
             guarded([this, knownBoard](const httplib::Request& req, httplib::Response& res) {
               const std::string board = req.matches[1];
               if (!knownBoard(board, res)) return;
               const auto player = numberInPath(std::string(req.matches[2]));
               if (!player) return refuse(res, 400, "player must be a positive integer id");
               // Reading a standing needs no token, and neither does the top list.
               const auto standing = store_.standing(board, *player);
               if (!standing) return refuse(res, 404, "this player has no score on this leaderboard");
               json body = standingJson(*standing);
               body["board"] = board;
               answer(res, 200, body);
             }));
}

}  // namespace kip::board
