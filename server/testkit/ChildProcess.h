#pragma once
// A program run beside a test or the load test: started with its arguments, its standard output
// read line by line (or thrown away), killed and reaped when the object goes.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kip::testkit {

class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               bool readOutput);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, without its newline; nothing at end of output or timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  void signal(int number);
  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int wait();
  // The same, waiting at most `timeout`; nothing when the program is still running then.
  std::optional<int> waitFor(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace kip::testkit
