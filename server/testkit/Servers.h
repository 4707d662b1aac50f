#pragma once
// kip-board and redis-server started on loopback for tests and the load test.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/testkit/ChildProcess.h"

namespace kip::testkit {

// A folder under the system's temporary folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

class BoardServer {
 public:
  // Among the arguments, asks for a service that verifies every post by replaying its game, as a
  // deployed one does; without it the test kit starts one with --unverified, for the suites that
  // test the rest of the API with plain posts.
  static constexpr const char* kVerified = "(verified)";
  // Starts the built kip-board with the arguments on the port (0: a free one), and waits for its
  // start-up line; throws std::runtime_error otherwise.
  // `program` is the built kip-board unless another is named (the load test compares builds).
  explicit BoardServer(std::vector<std::string> arguments, int port = 0, const std::string& program = executable());
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  ChildProcess& process() { return *process_; }
  // SIGTERM, then the exit status; a service that has not stopped within 10 s is killed and
  // std::runtime_error thrown, so a test that stops it never hangs.
  int stop();

  static std::string executable();

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

class RedisServer {
 public:
  // The redis-server program, or nothing when it is not installed.
  static std::optional<std::string> executable();

  // A redis-server on loopback, keeping its files in dir, on the port (0: a free one); waits
  // until it answers.
  explicit RedisServer(const std::filesystem::path& dir, int port = 0);
  int port() const { return port_; }
  ChildProcess& process() { return *process_; }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

 private:
  void start(const std::filesystem::path& dir, int port);

  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace kip::testkit
