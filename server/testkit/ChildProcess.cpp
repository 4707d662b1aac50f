/*
 * Forks and execs a program, with its standard output on a pipe if asked, and follows it until it
 * is reaped. The constructor returns only once the exec has succeeded, and throws otherwise.
 * readLine collects chunks from the pipe in a buffer and cuts lines from it. The system gives a
 * child's end status only once, so whichever of wait and running reaps it stores the result in
 * status_, and later calls answer from there.
 */
#include "server/testkit/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kip::testkit {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           bool readOutput) {
  int outputFds[2] = {-1, -1};
  if (readOutput && pipe2(outputFds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  // The child reports a failed exec through this pipe; a successful exec closes it.
  int execFds[2] = {-1, -1};
  if (pipe2(execFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  // Built before the fork, because allocating memory in the child would not be async-signal-safe.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here. The child dies with the test that started it, even
    // when that test is killed, so no service or Redis outlives a run.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come, so the child checks
    // for it itself.
    if (getppid() != parent) _exit(127);
    const int out = readOutput ? outputFds[1] : open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    const int error = errno;
    ssize_t ignored = write(execFds[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  // The parent's copy of the write end has to go first, or the read below would never see the pipe
  // close.
  close(execFds[1]);
  if (readOutput) {
    close(outputFds[1]);
    output_ = outputFds[0];
  }
  int error = 0;
  const bool forked = pid_ > 0;
  // Blocks until the exec is decided: no bytes means it succeeded, a whole int is the errno it
  // failed with.
  const bool execFailed = forked && read(execFds[0], &error, sizeof error) == sizeof error;
  close(execFds[0]);
  if (!forked || execFailed) {
    // Reaped here, since the destructor does not run for a constructor that throws.
    if (execFailed) wait();
    if (output_ >= 0) close(output_);
    output_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(forked ? error : errno));
  }
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (output_ >= 0) close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (output_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above ends the
    // loop.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
      close(output_);
      output_ = -1;
      continue;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

void ChildProcess::signal(int number) {
  if (running()) ::kill(pid_, number);
}

int ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(2000);
  }
  return status_;
}

bool ChildProcess::running() {
  if (status_ || pid_ <= 0) return false;
  int raw = 0;
  // With WNOHANG this returns 0 while the child runs, and its pid once it has ended and been
  // reaped.
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
  }
  return true;
}

}  // namespace kip::testkit
