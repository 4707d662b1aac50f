#pragma once
// The HTTP API of kip-board, version 1. Bodies are JSON both ways; every refusal is a 4xx with
// {"error": "..."} and nothing is stored for it.
//
//   POST /v1/players                        {"name"}                 -> 201 {"player","name","token"}
//   POST /v1/players/ID/name      (Bearer)  {"name"}                 -> 200 {"player","name"}
//   POST /v1/boards/BOARD/scores  (Bearer)  {"player","score","recording"}
//                                                                    -> 202 {"post","board","player","score","status"[,"reason"]}
//   GET  /v1/posts/ID                                                -> 200 {"post","board","player","score","status"[,"reason"]}
//   GET  /v1/boards/BOARD/players/ID/posts?n=N                       -> 200 {"board","player","posts":[{...as above}]}
//   GET  /v1/boards/BOARD/top?n=N                                    -> 200 {"board","entries":[{"rank","player","name","score"}]}
//   GET  /v1/boards/BOARD/players/ID                                 -> 200 {"board","rank","player","name","score"}
//   GET  /v1/health                                                  -> 200 {"ok":true,"store"}
//
// A score is trusted only once its game has been replayed. A post carries the game's recording
// (app/Recording.h: the text `kip --record` writes), compressed with zlib's deflate and written in
// base64 — in a browser, CompressionStream("deflate") and btoa make it — as "recording". The
// answer comes at once: 202 with "status" "pending" (a verifier will replay it) or "refused" with
// a "reason" in plain words (no recording; the same game posted before). A verifier then replays
// the game (kip-verify) and the post becomes "verified", its score on the board, or "refused" with
// the reason (the replay ends with another score; an edited, cut or foreign recording; other
// stage data or another version: "update the game"; another player's). The top list, the ranks
// and a player's standing count verified scores only; GET /v1/posts/ID and the player's posts
// say what became of each.
//
// The service knows nothing of sockets: `handle` takes a parsed request and gives the answer, so
// the same routes run behind the HTTP server, in tests and under the fuzzer.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "server/board/HttpMessage.h"
#include "server/board/RateLimiter.h"
#include "server/board/Router.h"
#include "server/board/Store.h"

namespace kip::board {

struct ServiceSettings {
  std::set<std::string> boards;     // the leaderboards this service keeps; others are refused
  double postsPerSecond = 1.0;      // per player
  double postBurst = 5.0;           // renames share these numbers, in buckets of their own
  double signInsPerMinute = 10.0;   // per remote address
  double signInBurst = 60.0;
  std::size_t maxBodyBytes = 4096;  // the server refuses larger bodies with 413 before they reach us
  // A post's body, which carries its game's recording (a ten-minute game packs into some 60 KB).
  std::size_t maxPostBodyBytes = 1024 * 1024;
  // Posts go straight on the board, unverified, as before recordings came with them: for a closed
  // deployment or a test of the rest of the API, never for a public board.
  bool unverified = false;
};

class BoardService {
 public:
  // Posts are limited by `postLimiter` when given (buckets shared by several processes), else by
  // buckets of this process.
  BoardService(BoardStore& store, ServiceSettings settings, Limiter* postLimiter = nullptr);

  // The answer to one request. Safe to call from several threads at once; a failing store is a
  // 503 and any other exception a 500, never thrown out of here.
  Response handle(const Request& request);

  // More routes beside the API's own (a handler's exceptions are answered as above).
  void addRoute(std::string method, const std::string& pattern, RouteHandler handler);

  const ServiceSettings& settings() const { return settings_; }
  // The largest body a request may have: a score's post may carry a recording.
  static std::size_t bodyLimit(const ServiceSettings& settings, std::string_view method, std::string_view target);

 private:
  void addApiRoutes();

  BoardStore& store_;
  ServiceSettings settings_;
  RateLimiter ownPostLimiter_;
  Limiter& postLimiter_;
  RateLimiter signInLimiter_;
  Router router_;
};

}  // namespace kip::board
