#pragma once
// The HTTP API of kip-board, version 1. Bodies are JSON both ways; every refusal is a 4xx with
// {"error": "..."} and nothing is stored for it.
//
//   POST /v1/players                        {"name"}                 -> 201 {"player","name","token"}
//   POST /v1/players/ID/name      (Bearer)  {"name"}                 -> 200 {"player","name"}
//   POST /v1/boards/BOARD/scores  (Bearer)  {"player","score"}       -> 200 {"player","board","best","rank","improved"}
//   GET  /v1/boards/BOARD/top?n=N                                    -> 200 {"board","entries":[{"rank","player","name","score"}]}
//   GET  /v1/boards/BOARD/players/ID                                 -> 200 {"board","rank","player","name","score"}
//   GET  /v1/health                                                  -> 200 {"ok":true,"store"}
//
// The service knows nothing of sockets: `handle` takes a parsed request and gives the answer, so
// the same routes run behind the HTTP server, in tests and under the fuzzer.
#include <cstddef>
#include <set>
#include <string>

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
