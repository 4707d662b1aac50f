// Verifying a posted game: a ten-minute game of real play (the autoplay from Stage1), recorded
// once, then replayed as kip-verify replays it, in-process (the replay alone) and as the process
// kip-board starts (with its start-up and fence). Counters: CPU seconds per minute of play, and
// the recording's size as written and as posted (zlib, base64).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CommandLine.h"
#include "app/Runner.h"
#include "app/verify/Verify.h"
#include "game/Game.h"
#include "server/board/Recordings.h"

namespace {

constexpr int kMinutes = 10;

struct Recorded {
  std::filesystem::path dir;
  std::string text;
};

const Recorded& tenMinuteGame() {
  static const Recorded game = [] {
    Recorded g;
    g.dir = std::filesystem::temp_directory_path() / ("kip-bench-verify-" + std::to_string(getpid()));
    std::filesystem::create_directories(g.dir);
    app::Options o;
    o.scene = "Stage1";
    o.autoplay = true;
    o.headless = true;
    o.seconds = kMinutes * 60.0;
    o.seed = 5;
    o.record = (g.dir / "game.rec").string();
    o.data = (g.dir / "play-data").string();
    if (app::run(o) != 0) std::abort();
    std::ifstream in(*o.record, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    g.text = s.str();
    return g;
  }();
  return game;
}

void VerifyTenMinuteGameInProcess(benchmark::State& state) {
  const Recorded& g = tenMinuteGame();
  int n = 0;
  for (auto _ : state) {
    const auto work = g.dir / ("work-" + std::to_string(n++));
    std::filesystem::create_directories(work);
    const app::Verdict v = app::verifyRecording(g.text, {}, KIP_SOURCE_DIR "/assets", work);
    if (!v.verified) state.SkipWithError(v.reason.c_str());
    benchmark::DoNotOptimize(v.score);
    std::filesystem::remove_all(work);
  }
  state.counters["cpu_s_per_minute"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kMinutes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["recording_kb"] = static_cast<double>(g.text.size()) / 1024;
  state.counters["posted_kb"] = static_cast<double>(kip::board::packRecording(g.text).size()) / 1024;
}
BENCHMARK(VerifyTenMinuteGameInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// The whole kip-verify process, as kip-board runs it (its CPU time is the child's: wall time here).
void VerifyTenMinuteGameAsAProcess(benchmark::State& state) {
  const Recorded& g = tenMinuteGame();
  const std::string command = std::string(KIP_VERIFY_BINARY) + " " + (g.dir / "game.rec").string() + " >/dev/null";
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("kip-verify refused the game");
  getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double childCpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                          seconds(before.ru_stime);
  state.counters["child_cpu_s_per_minute"] = childCpu / (static_cast<double>(state.iterations()) * kMinutes);
  state.counters["wall_s_per_minute"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kMinutes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(VerifyTenMinuteGameAsAProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
