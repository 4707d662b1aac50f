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
#include <cstddef>
#include <set>
#include <string>

#include "server/board/RateLimiter.h"
#include "server/board/Store.h"

namespace httplib {
class Server;
}

namespace kip::board {

struct ServiceSettings {
  std::set<std::string> boards;     // the leaderboards this service keeps; others are refused
  double postsPerSecond = 1.0;      // per player
  double postBurst = 5.0;           // renames share these numbers, in buckets of their own
  double signInsPerMinute = 10.0;   // per remote address
  double signInBurst = 60.0;
  std::size_t maxBodyBytes = 4096;
};

class BoardService {
 public:
  // Posts are limited by `postLimiter` when given (buckets shared by several processes), else by
  // buckets of this process.
  BoardService(BoardStore& store, ServiceSettings settings, Limiter* postLimiter = nullptr);

  // Adds the routes, the size limit and the JSON error answers to the server.
  void install(httplib::Server& server);

 private:
  BoardStore& store_;
  ServiceSettings settings_;
  RateLimiter ownPostLimiter_;
  Limiter& postLimiter_;
  RateLimiter signInLimiter_;
};

}  // namespace kip::board
