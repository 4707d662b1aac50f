// How long the game takes to start, as a player meets it: whole runs of the real executable.
// - BM_HeadlessOneFrame: `kip --headless --frames 1` (load, one frame, end).
// - BM_FirstWindowFrame: `kip --frames 1` in a window, and raw_first_frame (the bare SDL2 floor
//   that opens the same window), run turn about in the same iterations so that both meet the
//   same load on a shared machine. Each is timed from its start to its first frame on screen
//   (first_present_probe, preloaded into both, notes the moment) and to its end; the medians and
//   the median of the pairs' ratios are the counters. Needs a display (DISPLAY; Xvfb will do);
//   skipped without one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Timing {
  double end = -1;           // seconds from the start to the end; negative when it failed
  double firstFrame = -1;    // to the first frame on screen, when the probe saw one
};

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Runs the program; with `probe`, preloads the first-frame probe into it.
Timing timedRun(std::vector<std::string> args, bool probe = false) {
  const std::string mark = (std::filesystem::temp_directory_path() / "kip-bench-first-present").string();
  std::filesystem::remove(mark);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (probe) {
    env.push_back(std::string("LD_PRELOAD=") + FIRST_PRESENT_PROBE);
    env.push_back("KIP_FIRST_PRESENT_FILE=" + mark);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const std::int64_t start = nowNs();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  Timing t;
  if (spawned != 0) return t;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
  t.end = static_cast<double>(nowNs() - start) / 1e9;
  if (FILE* f = std::fopen(mark.c_str(), "r")) {
    long long at = 0;
    if (std::fscanf(f, "%lld", &at) == 1) t.firstFrame = static_cast<double>(at - start) / 1e9;
    std::fclose(f);
  }
  return t;
}

std::string dataDir() {
  const auto dir = std::filesystem::temp_directory_path() / "kip-bench-startup";
  std::filesystem::create_directories(dir);
  return dir.string();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_HeadlessOneFrame(benchmark::State& state) {
  const std::string data = dataDir();
  for (auto _ : state) {
    if (timedRun({KIP_BINARY, "--headless", "--frames", "1", "--data", data}).end < 0) {
      state.SkipWithError("kip --headless --frames 1 failed");
      return;
    }
  }
}
BENCHMARK(BM_HeadlessOneFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstWindowFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (set DISPLAY, e.g. to an Xvfb server)");
    return;
  }
  const std::string data = dataDir();
  std::vector<double> game, raw, ratio, gameEnd, rawEnd, endRatio;
  for (auto _ : state) {
    const Timing r = timedRun({RAW_FIRST_FRAME}, true);
    const Timing g = timedRun({KIP_BINARY, "--frames", "1", "--data", data}, true);
    if (r.end < 0 || g.end < 0 || r.firstFrame < 0 || g.firstFrame < 0) {
      state.SkipWithError("a run failed, or showed no frame");
      return;
    }
    raw.push_back(r.firstFrame);
    game.push_back(g.firstFrame);
    ratio.push_back(g.firstFrame / r.firstFrame);  // each pair met the same moment's load
    rawEnd.push_back(r.end);
    gameEnd.push_back(g.end);
    endRatio.push_back(g.end / r.end);
  }
  state.counters["game_ms"] = 1000 * median(game);
  state.counters["raw_sdl_ms"] = 1000 * median(raw);
  state.counters["ratio"] = median(ratio);
  state.counters["game_end_ms"] = 1000 * median(gameEnd);
  state.counters["raw_end_ms"] = 1000 * median(rawEnd);
  state.counters["end_ratio"] = median(endRatio);
}
BENCHMARK(BM_FirstWindowFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
