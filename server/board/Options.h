#pragma once
// kip-board's command line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "server/board/BoardService.h"
#include "server/board/HttpServer.h"
#include "server/board/RedisStore.h"

namespace kip::board {

// The game's one leaderboard, kept when no --board is given.
inline constexpr const char* kDefaultBoard = "KipWorldRanking001";
inline constexpr int kDefaultPort = 8270;

struct Options {
  std::filesystem::path db = "kip-board.sqlite";
  std::optional<RedisAddress> redis;  // set by --store; then no SQLite file is used
  std::string listen = "127.0.0.1";
  int port = kDefaultPort;            // 0: any free port (the start-up line tells which)
  ServerLimits limits;                // limits.threads: requests handled at once (default 64)
  ServiceSettings service;
  // The verifiers (server/board/Verifiers.h): the program, how many replays at once in this
  // process, and after how long a job a worker took is taken over.
  std::filesystem::path verifier;  // default: kip-verify beside kip-board
  int verifiers = 2;
  double staleSeconds = 30;
  bool worker = false;  // --worker: verify jobs from the shared store, serve nothing
  std::optional<std::filesystem::path> web;  // --web: the web build's folder, served beside the API
  std::set<std::string> allowedOrigins;      // --allow-origin: pages elsewhere that may call the API
  bool help = false;
};

// The options, or the one-line reason the command line cannot be used.
std::variant<Options, std::string> parseOptions(int argc, const char* const* argv);

extern const char* const kUsage;

}  // namespace kip::board
