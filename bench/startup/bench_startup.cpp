// How long the game takes to start, as a player meets it: whole runs of the real executable.
// - BM_HeadlessOneFrame: `kip --headless --frames 1` (load, one frame, end).
// - BM_FirstWindowFrame: `kip --frames 1` in a window, and raw_first_frame (the bare SDL2 floor
//   that opens the same window), run turn about in the same iterations so that both meet the
//   same load on a shared machine; the medians of both and the median of the pairs' ratios are
//   the counters. Needs a
//   display (DISPLAY; Xvfb will do); skipped without one.
// Each run is timed from its start to its end: the window's frame is the last thing either does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Seconds from spawning the program to its end; negative when it failed.
double timedRun(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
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
    if (timedRun({KIP_BINARY, "--headless", "--frames", "1", "--data", data}) < 0) {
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
  std::vector<double> game, raw, ratio;
  for (auto _ : state) {
    const double r = timedRun({RAW_FIRST_FRAME});
    const double g = timedRun({KIP_BINARY, "--frames", "1", "--data", data});
    if (r < 0 || g < 0) {
      state.SkipWithError("a run failed");
      return;
    }
    raw.push_back(r);
    game.push_back(g);
    ratio.push_back(g / r);
  }
  state.counters["game_ms"] = 1000 * median(game);
  state.counters["raw_sdl_ms"] = 1000 * median(raw);
  state.counters["ratio"] = median(ratio);  // of the pairs: each pair met the same moment's load
}
BENCHMARK(BM_FirstWindowFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
