// A score report must never cost a frame: the main thread only queues it and later runs its
// answer, while the synced write to the board happens on the provider's worker. These measure
// both sides on a real file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/services/LeaderboardStore.h"
#include "platform/services/LocalGameServices.h"

namespace {
namespace fs = std::filesystem;

fs::path scratch(const char* name) {
  const fs::path dir = fs::temp_directory_path() / (std::string("kip-bench-") + name);
  fs::remove_all(dir);
  return dir;
}

// The write itself: one row, one synced transaction.
void BM_StoreAddOneScore(benchmark::State& state) {
  const fs::path dir = scratch("store");
  kip::LeaderboardStore store = kip::LeaderboardStore::open(dir);
  std::int64_t score = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store.add({"World", "Player", ++score, 0}));
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreAddOneScore)->Unit(benchmark::kMicrosecond);

// The main thread's part: the request and one delivery that finds nothing ready yet.
void BM_MainThreadReportAndDelivery(benchmark::State& state) {
  const fs::path dir = scratch("client");
  kip::LocalGameServicesOptions options;
  options.dataDir = dir;
  options.defaultName = "Player";
  int answered = 0;
  {
    kip::LocalGameServices client(options);
    client.activate();
    client.authenticate({});
    while (!client.isAuthenticated()) client.deliverAnswers();
    std::int64_t score = 0;
    for (auto _ : state) {
      client.reportScore(++score, "World", [&answered](bool) { ++answered; });
      client.deliverAnswers();
    }
  }
  // Answers that were ready at a delivery inside the loop; the writes finish after it.
  state.counters["answered during the loop"] = answered;
  fs::remove_all(dir);
}
BENCHMARK(BM_MainThreadReportAndDelivery)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
