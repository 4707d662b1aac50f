#include "server/board/BoardService.h"

#include <iostream>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "server/board/Answers.h"
#include "server/board/Checks.h"
#include "server/board/Recordings.h"
#include "server/board/Tokens.h"

namespace kip::board {
namespace {

using nlohmann::json;

json standingJson(const Standing& standing) {
  return {{"rank", standing.rank},
          {"player", standing.player},
          {"name", standing.name},
          {"score", standing.score}};
}

// The body as a JSON object, or the 400 that says why not.
std::variant<json, Response> objectBody(const Request& req) {
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return refusal(400, "body is not valid JSON");
  if (!body.is_object()) return refusal(400, "body must be a JSON object");
  return body;
}

// A store that fails is the service's fault, not the player's: 503, and the reason goes to the
// operator's log rather than to the client.
RouteHandler guarded(RouteHandler handler) {
  return [handler = std::move(handler)](const Request& req, const PathParams& params) {
    try {
      return handler(req, params);
    } catch (const StoreError& error) {
      std::cerr << "kip-board: " << req.method << ' ' << req.path << ": " << error.what() << '\n';
      return refusal(503, "storage unavailable, try again later");
    } catch (const std::exception& error) {
      std::cerr << "kip-board: " << req.method << ' ' << req.path << ": " << error.what() << '\n';
      return refusal(500, "internal error");
    }
  };
}

// A post as the player sees it: pending, verified, or refused with the reason.
json postJson(const PostRecord& post) {
  json j{{"post", post.id}, {"board", post.board}, {"player", post.player}, {"score", post.score},
         {"status", stateName(post.state)}};
  if (post.state == PostState::Refused) j["reason"] = post.reason;
  return j;
}

std::optional<std::string> bearerOf(const Request& req) {
  return bearerToken(req.headers.find("Authorization").value_or(""));
}

}  // namespace

BoardService::BoardService(BoardStore& store, ServiceSettings settings, Limiter* postLimiter)
    : store_(store),
      settings_(std::move(settings)),
      ownPostLimiter_(settings_.postsPerSecond, settings_.postBurst),
      postLimiter_(postLimiter ? *postLimiter : ownPostLimiter_),
      signInLimiter_(settings_.signInsPerMinute / 60.0, settings_.signInBurst) {
  addApiRoutes();
}

Response BoardService::handle(const Request& request) {
  // The server refuses an oversized body before reading it; this holds for any other caller.
  if (request.body.size() > bodyLimit(settings_, request.method, request.path)) return refusal(413, "body too large");
  try {
    return router_.route(request);
  } catch (const std::exception&) {
    return refusal(500, "internal error");
  }
}

std::size_t BoardService::bodyLimit(const ServiceSettings& settings, std::string_view method, std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  constexpr std::string_view kScores = "/scores";
  const bool post = method == "POST" && path.rfind("/v1/boards/", 0) == 0 && path.size() > kScores.size() &&
                    path.substr(path.size() - kScores.size()) == kScores;
  return post && !settings.unverified ? settings.maxPostBodyBytes : settings.maxBodyBytes;
}

void BoardService::addRoute(std::string method, const std::string& pattern, RouteHandler handler) {
  router_.add(std::move(method), pattern, guarded(std::move(handler)));
}

void BoardService::addApiRoutes() {
  // The board in the path, or the 4xx that says why not.
  auto boardProblem = [this](const std::string& board) -> std::optional<Response> {
    if (!isBoardId(board))
      return refusal(400, "a leaderboard id is 18 characters of letters, digits, '_' or '-'");
    if (!settings_.boards.contains(board)) return refusal(404, "unknown leaderboard");
    return std::nullopt;
  };

  // A write for `player` with `token`: the player's own token, then the player's allowance for
  // this kind of write (posts and renames have buckets of their own); the 4xx when refused. An
  // unknown player and a wrong token get the same answer, so the answer does not tell which
  // player ids exist; a forged write uses up nobody's allowance.
  struct WriteKind {
    const char* bucket;
    const char* notOwn;
    const char* tooMany;
  };
  auto ownWriteProblem = [this](const WriteKind& kind, std::int64_t player,
                                const std::string& token) -> std::optional<Response> {
    const auto record = store_.findPlayer(player);
    if (!record || !sameHash(record->tokenHash, tokenHash(token))) return refusal(403, kind.notOwn);
    if (!postLimiter_.allow(kind.bucket + std::to_string(player))) {
      Response response = refusal(429, kind.tooMany);
      response.headers.set("Retry-After", "1");
      return response;
    }
    return std::nullopt;
  };
  static constexpr WriteKind kRename{"name:", "this token does not rename this player", "too many renames, slow down"};
  static constexpr WriteKind kPost{"post:", "this token does not post for this player", "too many posts, slow down"};

  addRoute("GET", "/v1/health", [this](const Request&, const PathParams&) {
    return jsonAnswer(200, json{{"ok", true}, {"store", store_.describe()}});
  });

  addRoute("POST", "/v1/players", [this](const Request& req, const PathParams&) {
    auto parsed = objectBody(req);
    if (auto* refused = std::get_if<Response>(&parsed)) return std::move(*refused);
    const json& body = std::get<json>(parsed);
    if (!body.contains("name")) return refusal(400, "name is missing");
    if (const auto problem = nameProblem(body.at("name"))) return refusal(400, *problem);
    // Each sign-in adds a player for good: bounded per address, so one caller cannot fill the
    // store.
    if (!signInLimiter_.allow(req.remoteAddress)) {
      Response response = refusal(429, "too many sign-ins from this address, try again later");
      response.headers.set("Retry-After", "60");
      return response;
    }
    const auto name = body.at("name").get<std::string>();
    const std::string token = newToken();
    const std::int64_t id = store_.addPlayer(name, tokenHash(token));
    return jsonAnswer(201, json{{"player", id}, {"name", name}, {"token", token}});
  });

  // A player renames only itself: the token is checked exactly as for a post, and the new name
  // as at sign-in. The boards show the new name from the next read on.
  addRoute("POST", "/v1/players/{}/name", [this, ownWriteProblem](const Request& req, const PathParams& params) {
    const auto player = numberInPath(params[0]);
    if (!player) return refusal(400, "player must be a positive integer id");
    const auto token = bearerOf(req);
    if (!token) return refusal(401, "an Authorization: Bearer token is required");
    auto parsed = objectBody(req);
    if (auto* refused = std::get_if<Response>(&parsed)) return std::move(*refused);
    const json& body = std::get<json>(parsed);
    if (!body.contains("name")) return refusal(400, "name is missing");
    if (const auto problem = nameProblem(body.at("name"))) return refusal(400, *problem);
    if (auto refused = ownWriteProblem(kRename, *player, *token)) return std::move(*refused);
    const auto name = body.at("name").get<std::string>();
    if (!store_.renamePlayer(*player, name)) return refusal(403, kRename.notOwn);
    return jsonAnswer(200, json{{"player", *player}, {"name", name}});
  });

  addRoute("POST", "/v1/boards/{}/scores",
           [this, boardProblem, ownWriteProblem](const Request& req, const PathParams& params) {
    const std::string& board = params[0];
    if (auto refused = boardProblem(board)) return std::move(*refused);
    const auto token = bearerOf(req);
    if (!token) return refusal(401, "an Authorization: Bearer token is required");
    auto parsed = objectBody(req);
    if (auto* refused = std::get_if<Response>(&parsed)) return std::move(*refused);
    const json& body = std::get<json>(parsed);
    const auto player = body.contains("player") ? playerIdFrom(body.at("player")) : std::nullopt;
    if (!player) return refusal(400, "player must be a positive integer id");
    const auto score = body.contains("score") ? scoreFrom(body.at("score")) : std::nullopt;
    if (!score) return refusal(400, "score must be an integer from 0 to 9223372036854775807");
    if (body.contains("recording") && !body.at("recording").is_string())
      return refusal(400, "recording must be a text: the game's recording, zlib-compressed, in base64");
    // The token, the allowance and the post in one step of the store (one round trip to Redis).
    auto refusedWrite = [](WriteRefusal why) {
      if (why == WriteRefusal::NotOwn) return refusal(403, kPost.notOwn);
      Response response = refusal(429, kPost.tooMany);
      response.headers.set("Retry-After", "1");
      return response;
    };
    const std::string bucket = kPost.bucket + std::to_string(*player);
    if (settings_.unverified) {
      PostOutcome outcome;
      if (const auto refused = store_.checkedPostScore(board, *player, tokenHash(*token), postLimiter_, bucket, *score, outcome);
          refused != WriteRefusal::None)
        return refusedWrite(refused);
      return jsonAnswer(200, json{{"player", *player},
                                  {"board", board},
                                  {"best", outcome.best},
                                  {"rank", outcome.rank},
                                  {"improved", outcome.improved}});
    }
    // The score goes on the board only once a verifier has replayed its game: the answer says
    // the post is received, pending (or refused at once), and where to ask what became of it.
    PostRecord post;
    if (!body.contains("recording")) {
      if (auto refused = ownWriteProblem(kPost, *player, *token)) return std::move(*refused);
      post = store_.refusePost(board, *player, *score, "no recording came with the score");
    } else {
      std::string problem, packed;
      const auto text = unpackRecording(body.at("recording").get<std::string>(), problem, &packed);
      if (!text) return refusal(400, problem);
      if (const auto refused = store_.checkedSubmitPost(board, *player, tokenHash(*token), postLimiter_, bucket, *score,
                                                        tokenHash(*text), *text, packed, post);
          refused != WriteRefusal::None)
        return refusedWrite(refused);
    }
    return jsonAnswer(202, postJson(post));
  });

  addRoute("GET", "/v1/posts/{}", [this](const Request&, const PathParams& params) {
    const auto id = numberInPath(params[0]);
    if (!id) return refusal(400, "post must be a positive integer id");
    const auto post = store_.findPost(*id);
    if (!post) return refusal(404, "no such post");
    return jsonAnswer(200, postJson(*post));
  });

  addRoute("GET", "/v1/boards/{}/players/{}/posts",
           [this, boardProblem](const Request& req, const PathParams& params) {
    const std::string& board = params[0];
    if (auto refused = boardProblem(board)) return std::move(*refused);
    const auto player = numberInPath(params[1]);
    if (!player) return refusal(400, "player must be a positive integer id");
    int n = 10;
    if (const auto wantedText = req.query.find("n"); wantedText != req.query.end()) {
      const auto wanted = numberInPath(wantedText->second);
      if (!wanted || *wanted > kMaxTop) return refusal(400, "n must be an integer from 1 to " + std::to_string(kMaxTop));
      n = static_cast<int>(*wanted);
    }
    json posts = json::array();
    for (const PostRecord& post : store_.recentPosts(board, *player, n)) posts.push_back(postJson(post));
    return jsonAnswer(200, json{{"board", board}, {"player", *player}, {"posts", std::move(posts)}});
  });

  addRoute("GET", "/v1/boards/{}/top", [this, boardProblem](const Request& req, const PathParams& params) {
    const std::string& board = params[0];
    if (auto refused = boardProblem(board)) return std::move(*refused);
    int n = 10;
    if (const auto wantedText = req.query.find("n"); wantedText != req.query.end()) {
      const auto wanted = numberInPath(wantedText->second);
      if (!wanted || *wanted > kMaxTop)
        return refusal(400, "n must be an integer from 1 to " + std::to_string(kMaxTop));
      n = static_cast<int>(*wanted);
    }
    json entries = json::array();
    for (const auto& standing : store_.top(board, n)) entries.push_back(standingJson(standing));
    return jsonAnswer(200, json{{"board", board}, {"entries", std::move(entries)}});
  });

  addRoute("GET", "/v1/boards/{}/players/{}", [this, boardProblem](const Request&, const PathParams& params) {
    const std::string& board = params[0];
    if (auto refused = boardProblem(board)) return std::move(*refused);
    const auto player = numberInPath(params[1]);
    if (!player) return refusal(400, "player must be a positive integer id");
    const auto standing = store_.standing(board, *player);
    if (!standing) return refusal(404, "this player has no score on this leaderboard");
    json body = standingJson(*standing);
    body["board"] = board;
    return jsonAnswer(200, body);
  });
}

}  // namespace kip::board
