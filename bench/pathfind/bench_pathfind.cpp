// What the enemies cost. BM_PathAcrossArena: one search from the bottom-left corner of a stage
// to its top-right corner, round every platform, on the stage's own grid (goal: under 50 us).
// BM_StageFrame: one headless frame of Stage2 (the busiest stage) with two of every enemy kind
// on it besides what its spawners bring, against the same stage with no enemies at all (goal:
// enemies add under 25 %). The player is replaced by a marker that circles the arena, so the
// enemies chase something without ever ending the run by a death.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "game/Game.h"
#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/pathfind/PathGrid.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Stage {
  kip::Engine engine{game::components(), std::filesystem::path(KIP_SOURCE_DIR) / "assets"};
  kip::Object* marker = nullptr;
  bool ok = false;

  Stage(const std::string& name, bool enemies) {
    game::resetFlags();
    game::registerFlags(engine.flags());
    std::string error;
    if (!engine.loadSceneNow(name, error)) return;
    if (!enemies) engine.findByName("EnemySpawners")->setActive(false);
    while (engine.time() < 3.1) engine.runFrame(kFrame);  // grid on, player in
    if (kip::Object* kip = engine.findWithTag("Player")) engine.destroy(kip);
    marker = engine.createObject("Marker");
    marker->setTag("Player");
    if (enemies) {
      const char* kinds[] = {"Prf_EnmyHomer", "Prf_EnmySeeker", "Prf_EnmyWalker", "Prf_EnmyBouncer"};
      for (int i = 0; i < 8; ++i) {
        const kip::Object* at = engine.findByName("EnmySpawn" + std::to_string(i));
        engine.instantiate(kinds[i % 4], at->position());
      }
    }
    // Let the spawners bring their own and every path settle in.
    for (int i = 0; i < 60 * 12; ++i) step();
    ok = true;
  }
  void step() {
    const double t = engine.time();
    marker->setPosition({static_cast<float>(6 * std::cos(t * 0.4)), static_cast<float>(3 * std::sin(t * 0.7)), 0});
    engine.runFrame(kFrame);
    engine.traceFlags();
  }
};

void BM_PathAcrossArena(benchmark::State& state) {
  const std::string name = state.range(0) == 1 ? "Stage1" : "Stage2";
  Stage stage(name, false);
  kip::PathGrid* grid = stage.ok ? kip::PathGrid::find(stage.engine) : nullptr;
  if (!grid || !grid->ready()) {
    state.SkipWithError("no grid");
    return;
  }
  std::size_t waypoints = 0;
  for (auto _ : state) {
    const kip::Path p = grid->findPath({-9.2f, -4.5f, 0}, {9.2f, 5.0f, 0});
    waypoints = p.waypoints.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["waypoints"] = static_cast<double>(waypoints);
  state.counters["expanded"] = grid->lastExpanded();
  state.counters["cells"] = grid->grid()->width() * grid->grid()->height();
  state.SetLabel(name);
}
BENCHMARK(BM_PathAcrossArena)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_StageFrame(benchmark::State& state) {
  const bool enemies = state.range(0) == 1;
  Stage stage("Stage2", enemies);
  if (!stage.ok) {
    state.SkipWithError("Stage2 did not load");
    return;
  }
  for (auto _ : state) stage.step();
  state.counters["enemies"] = static_cast<double>(stage.engine.findAllWithTag("Enmy").size());
  state.counters["objects"] = static_cast<double>(stage.engine.objectCount());
  state.SetLabel(enemies ? "every enemy kind" : "no enemies");
}
BENCHMARK(BM_StageFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
