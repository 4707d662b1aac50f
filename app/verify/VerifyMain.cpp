// kip-verify: replays a posted game's recording and says whether it ends with the score posted.
//
//   kip-verify [--score N] [--player ID] [--cpu-seconds S] [--memory-mb M] FILE|-
//
// Prints one line of JSON (Verify.h's Verdict) and exits 0 when verified, 1 when refused, 2 for a
// bad command line. A recording is outside input, so the replay runs fenced in: it reads the
// recording before anything else, then limits itself (CPU time from the play time it holds, an
// address-space cap, small files, no core dumps), makes a work folder of its own, and shuts
// itself off from the network and from every file but the game's data and that folder (Landlock
// where the kernel has it, and a seccomp filter that refuses sockets and new programs).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/verify/Verify.h"
#include "app/verify/Sandbox.h"

namespace {

int usage(const std::string& why) {
  std::cerr << "kip-verify: " << why
            << "\nusage: kip-verify [--score N] [--player ID] [--cpu-seconds S] [--memory-mb M] FILE|-\n";
  return 2;
}

bool number(const std::string& s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// What the limits cut short is still a verdict, written with nothing but write().
void outOfTime(int) {
  static const char line[] =
      "{\"verdict\":\"refused\",\"reason\":\"the replay took longer than its time limit\"}\n";
  [[maybe_unused]] auto n = write(STDOUT_FILENO, line, sizeof line - 1);
  _exit(1);
}

std::filesystem::path findAssets() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  for (const fs::path& candidate : {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets"})
    if (fs::exists(candidate / "scenes", ec)) return candidate;
  return fs::path(KIP_SOURCE_DIR) / "assets";
}

// --probe-fence: what a fenced replay can still do, as one line of JSON (for the tests, and for
// an operator checking a new machine's kernel).
int probeFence() {
  std::string error;
  const auto work = kipverify::makeWorkFolder(error);
  if (work.empty()) return usage(error);
  const std::filesystem::path assets = findAssets();
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    kipverify::Limits limits;
    const bool fenced = kipverify::fenceIn(limits, assets, work, error);
    auto canOpen = [](const std::filesystem::path& p, int flags) {
      const int fd = open(p.c_str(), flags | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
      return fd >= 0;
    };
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock >= 0) close(sock);
    const pid_t program = fork();
    if (program == 0) {
      execl("/bin/true", "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    int ran = 0;
    if (program > 0) waitpid(program, &ran, 0);
    std::error_code ec;
    const auto outside = std::filesystem::temp_directory_path(ec) / ("kip-verify-probe-" + std::to_string(getpid()));
    const bool wroteOutside = canOpen(outside, O_WRONLY | O_CREAT | O_EXCL);
    if (wroteOutside) std::filesystem::remove(outside, ec);
    std::cout << "{\"fenced\":" << (fenced ? "true" : "false")
              << ",\"landlock\":" << (kipverify::haveLandlock() ? "true" : "false")
              << ",\"readGameData\":" << (canOpen(assets / "scenes" / "Stage1.json", O_RDONLY) ? "true" : "false")
              << ",\"writeWorkFolder\":" << (canOpen(work / "probe", O_WRONLY | O_CREAT) ? "true" : "false")
              << ",\"readOtherFile\":" << (canOpen("/etc/passwd", O_RDONLY) ? "true" : "false")
              << ",\"writeOutsideWorkFolder\":" << (wroteOutside ? "true" : "false")
              << ",\"openSocket\":" << (sock >= 0 ? "true" : "false")
              << ",\"runProgram\":" << (WIFEXITED(ran) && WEXITSTATUS(ran) == 0 ? "true" : "false") << "}\n"
              << std::flush;
    _exit(0);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  kipverify::removeWorkFolder(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  app::VerifyClaim claim;
  std::string file;
  long long cpuSeconds = -1, memoryMb = 512;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--score") {
      if (!value(v) || !number(v, n)) return usage("--score takes a whole number");
      claim.score = n;
    } else if (a == "--player") {
      if (!value(v) || v.empty()) return usage("--player takes the player's id");
      claim.player = v;
    } else if (a == "--cpu-seconds") {
      if (!value(v) || !number(v, n) || n < 1) return usage("--cpu-seconds takes a whole number of 1 or more");
      cpuSeconds = n;
    } else if (a == "--memory-mb") {
      if (!value(v) || !number(v, n) || n < 64) return usage("--memory-mb takes a whole number of 64 or more");
      memoryMb = n;
    } else if (a == "--probe-fence") {
      return probeFence();
    } else if (a == "-h" || a == "--help") {
      std::cout << "usage: kip-verify [--score N] [--player ID] [--cpu-seconds S] [--memory-mb M] FILE|-\n";
      return 0;
    } else if (file.empty() && (a == "-" || a[0] != '-')) {
      file = a;
    } else {
      return usage("unknown argument " + a);
    }
  }
  if (file.empty()) return usage("no recording named (FILE, or - for standard input)");

  // The recording first, at most one byte past the limit, so an endless input cannot fill memory.
  std::string text;
  {
    const int fd = file == "-" ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return usage(file + ": cannot read the recording");
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) {
        usleep(1000);  // a pipe or FIFO opened without waiting: wait for it here
        continue;
      }
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() > app::kMostRecordingBytes) break;
    }
    if (fd != STDIN_FILENO) close(fd);
  }

  // A minute of play may cost a second of CPU (bench/verify); twice that and a start-up margin
  // is the limit, unless the command line sets one.
  if (cpuSeconds < 0) cpuSeconds = 5 + static_cast<long long>(std::ceil(2.0 * app::recordedSeconds(text) / 60.0));
  const std::filesystem::path assets = findAssets();
  std::string error;
  const auto work = kipverify::makeWorkFolder(error);
  if (work.empty()) {
    std::cout << "{\"verdict\":\"refused\",\"reason\":\"the service cannot make a work folder\"}\n";
    std::cerr << "kip-verify: " << error << '\n';
    return 1;
  }
  // The replay runs in a child fenced in; this process only waits, tidies up and speaks for a
  // child that the limits stopped.
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) {
    kipverify::removeWorkFolder(work);
    std::cout << "{\"verdict\":\"refused\",\"reason\":\"the service cannot start the replay\"}\n";
    return 1;
  }
  if (child == 0) {
    signal(SIGXCPU, outOfTime);
    signal(SIGALRM, outOfTime);
    alarm(static_cast<unsigned>(3 * cpuSeconds));  // a replay that waits instead of computing
    kipverify::Limits limits;
    limits.cpuSeconds = cpuSeconds;
    limits.memoryBytes = memoryMb * 1024 * 1024;
    if (!kipverify::fenceIn(limits, assets, work, error)) {
      std::cerr << "kip-verify: " << error << '\n';
      std::cout << "{\"verdict\":\"refused\",\"reason\":\"the service cannot fence the replay in\"}\n" << std::flush;
      _exit(1);
    }
    const app::Verdict verdict = app::verifyRecording(text, claim, assets, work);
    std::cout << verdict.json() << '\n' << std::flush;
    _exit(verdict.verified ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  kipverify::removeWorkFolder(work);
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? 0 : 1;
  const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const char* why = sig == SIGKILL || sig == SIGXCPU ? "the replay took longer than its time limit"
                    : sig == SIGSYS               ? "the replay broke the fence"
                                                  : "the replay crashed";
  std::cout << "{\"verdict\":\"refused\",\"reason\":\"" << why << "\"}\n";
  return 1;
}
