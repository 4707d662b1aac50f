/*
 * Sets up what a test needs around it: a temporary folder, a free port, and kip-board or
 * redis-server as child processes on loopback. Both server constructors return only when the
 * server can be used, and they learn it differently: BoardServer reads the port from the start-up
 * line, RedisServer sends PING until it is answered. The ChildProcess each one holds kills its
 * program when the object goes.
 */
#include "server/testkit/Servers.h"

#include <algorithm>

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kip::testkit {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a writable
  // string.
  std::string pattern = (fs::temp_directory_path() / "kip-board-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form does not throw on a file system error, which would end the program if it
  // left a destructor.
  fs::remove_all(path_, ignored);
}

// Binds with port 0, so the system picks a free port, and getsockname reads it back. The socket is
// closed before the return, so nothing holds the port for the caller.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string BoardServer::executable() { return KIP_BOARD_EXE; }

// kVerified is a mark for this class alone and is taken out before the program sees its arguments.
// Port 0 is passed on as it is, and the real port comes from the start-up line.
BoardServer::BoardServer(std::vector<std::string> arguments, int port, const std::string& program) {
  // Most suites test the rest of the API with plain posts; those that test verification say so.
  // (Another build of kip-board, for comparing, is started as it is.)
  if (std::find(arguments.begin(), arguments.end(), std::string(kVerified)) != arguments.end())
    arguments.erase(std::find(arguments.begin(), arguments.end(), std::string(kVerified)));
  else if (program == executable())
    arguments.push_back("--unverified");
  arguments.push_back("--port");
  arguments.push_back(std::to_string(port));
  process_ = std::make_unique<ChildProcess>(program, arguments, true);
  const auto line = process_->readLine(10s);
  const std::string marker = "listening on http://127.0.0.1:";
  const auto at = line ? line->find(marker) : std::string::npos;
  // Reached on a timeout, on the end of output, and when the first line lacks the marker.
  if (at == std::string::npos) {
    // Still running without its start-up line: killed, so that waiting for it cannot hang.
    const auto status = process_->waitFor(std::chrono::milliseconds(500));
    if (!status) process_->signal(SIGKILL);
    throw std::runtime_error(status ? "kip-board did not start (exit " + std::to_string(*status) + ")"
                                    : "kip-board gave no start-up line within 10 s");
  }
  port_ = std::atoi(line->c_str() + at + marker.size());
}

int BoardServer::stop() {
  process_->signal(SIGTERM);
  if (const auto status = process_->waitFor(10s)) return *status;
  process_->signal(SIGKILL);
  process_->wait();
  throw std::runtime_error("kip-board did not stop within 10 s of SIGTERM");
}

std::optional<std::string> RedisServer::executable() {
  for (const char* candidate : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
    if (access(candidate, X_OK) == 0) return std::string(candidate);
  }
  return std::nullopt;
}

RedisServer::RedisServer(const fs::path& dir, int port) {
  // A free port can be taken by another test between our look and Redis's bind: then another.
  for (int attempt = 1;; ++attempt) {
    try {
      start(dir, port != 0 ? port : freeLoopbackPort());
      return;
    } catch (const std::runtime_error&) {
      // A port the caller named is tried once; a picked one is replaced after a failure, and the
      // third failure goes to the caller.
      if (port != 0 || attempt == 3) throw;
    }
  }
}

void RedisServer::start(const fs::path& dir, int port) {
  const auto program = executable();
  if (!program) throw std::runtime_error("redis-server is not installed");
  port_ = port;
  // Append-only file synced on every write: an answered command is on disk, as with SQLite.
  process_ = std::make_unique<ChildProcess>(
      *program,
      std::vector<std::string>{"--port", std::to_string(port_), "--bind", "127.0.0.1",
                               "--dir", dir.string(), "--save", "", "--appendonly", "yes",
                               "--appendfsync", "always", "--loglevel", "warning"},
      false);
  // Redis prints no line that is read here, so a new connection is tried about every 50 ms for up
  // to 10 s.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const timeval timeout{1, 0};
    redisContext* context = redisConnectWithTimeout("127.0.0.1", port_, timeout);
    const bool up = context != nullptr && context->err == 0;
    if (up) {
      auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
      // Only a status reply counts: an error reply, as Redis gives while it loads its data, means
      // waiting on.
      const bool pong = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
      freeReplyObject(reply);
      redisFree(context);
      if (pong) return;
    } else if (context != nullptr) {
      redisFree(context);
    }
    // A process that has ended, for example because its port was taken, will not answer, so the
    // rest of the 10 s is not waited out.
    if (!process_->running()) break;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("redis-server did not answer on port " + std::to_string(port_));
}

}  // namespace kip::testkit
