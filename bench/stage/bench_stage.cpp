// What a frame of a real stage costs: the shipped scene, loaded as the runner loads it, with the
// game's components and the headless sound service, one physics step a frame. The stage is
// played from its start for kPlayFrames (nobody touches Kip: the enemies come, Kip dies and
// comes back, well before the game is over) and then loaded afresh, so any number of iterations
// measures the same stretch of play, never the title or the attract mode that follow a game
// over. Beside it, the Box2D step alone of the same scene (the same world, stepped without the
// engine around it). Whatever the stage holds (enemies included) is measured, since the scene is
// read from assets/.
//
// Per-frame instructions of one whole stretch, and of the Box2D step within it:
//   FROM=1800 TO=3600 bench/instructions.sh build/bench/stage/kip_bench_stage
//     BM_StageFrame/1 'BM_StageFrame/1:b2World::Step*'
//
// The scaling pair: Stage1 as shipped, and Stage1 with a hundred copies of every object that
// neither moves nor runs a component (the walls, floors, stars and signs), set out far
// enough apart that no copy touches the play area, played the same way. Static objects should
// cost next to nothing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "game/Game.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/engine/DataLoader.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneData.h"
#include "platform/physics/PhysicsWorld.h"

namespace {

const std::filesystem::path kAssets = std::filesystem::path(KIP_SOURCE_DIR) / "assets";
const char* const kStages[] = {"Stage1", "Stage2", "Stage3", "Stage4", "Stage5", "Stage6", "Stage7", "Stage8"};
constexpr int kStageCount = static_cast<int>(std::size(kStages));
// Frames run before measuring the Box2D step alone: the stage's opening (ready text, music,
// first spawns) is over.
constexpr int kSettleFrames = 300;
// One stretch of play, from the stage's start: 36 s, with the first deaths in it (Kip, left
// alone, first dies after about 19 s on Stage2; the game is over after about 70 s).
constexpr int kPlayFrames = 1800;

// An engine as the headless runner sets it up: game components and flags, headless sound.
struct Stage {
  kip::SoundBank sounds;
  std::unique_ptr<kip::Audio> audio;
  std::unique_ptr<kip::Engine> engine;

  bool open(std::string& error) {
    if (!sounds.load(kAssets / "sounds" / "sounds.json", &error)) return false;
    restart();
    return true;
  }
  // A fresh engine, flags and seed, as a new run of the game has.
  void restart() {
    game::resetFlags();
    engine = std::make_unique<kip::Engine>(game::components(), kAssets);
    audio = kip::makeHeadlessAudio(sounds);
    game::registerFlags(engine->flags());
    engine->setAudio(audio.get());
    engine->random().reseed(1);
  }
  bool load(const std::string& scene, std::string& error) { return engine->loadSceneNow(scene, error); }
  bool load(const kip::SceneData& scene, std::string& error) { return engine->loadSceneData(scene, error); }
  void settle() {
    for (int i = 0; i < kSettleFrames; ++i) engine->step(engine->fixedStep());
  }
};

// Frames of stretches of play, each from a fresh start of the scene `load` builds, one physics
// step a frame; false once the scene could not be loaded.
template <typename Load>
bool playStretches(benchmark::State& state, Stage& stage, Load load) {
  std::string error;
  if (!load(error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  int played = 0;
  for (auto _ : state) {
    if (played == kPlayFrames) {
      state.PauseTiming();
      stage.restart();
      if (!load(error)) {
        state.SkipWithError(error.c_str());
        return false;
      }
      played = 0;
      state.ResumeTiming();
    }
    stage.engine->step(stage.engine->fixedStep());
    ++played;
  }
  state.counters["objects"] = static_cast<double>(stage.engine->objectCount());
  state.counters["bodies"] = static_cast<double>(stage.engine->physics().bodyCount());
  return true;
}

void BM_StageFrame(benchmark::State& state) {
  Stage stage;
  std::string error;
  if (!stage.open(error)) return state.SkipWithError(error.c_str());
  const char* name = kStages[state.range(0)];
  if (playStretches(state, stage, [&](std::string& e) { return stage.load(name, e); })) state.SetLabel(name);
}

void BM_StageBox2DStep(benchmark::State& state) {
  Stage stage;
  std::string error;
  if (!stage.open(error) || !stage.load(kStages[state.range(0)], error)) return state.SkipWithError(error.c_str());
  stage.settle();
  const float dt = stage.engine->fixedStep();
  kip::PhysicsWorld& world = stage.engine->physics();
  for (auto _ : state) world.step(dt);
  state.SetLabel(kStages[state.range(0)]);
  state.counters["bodies"] = static_cast<double>(world.bodyCount());
}

// Neither a moving body nor a component anywhere in the tree: scenery.
bool scenery(const kip::ObjectData& o) {
  if (!o.components.empty() || o.sound || o.button) return false;
  if (o.body && o.body->type != kip::BodyKind::Static) return false;
  for (const auto& c : o.children)
    if (!scenery(c)) return false;
  return true;
}

// Stage1 with `copies` of its scenery in all, the further copies in rows of ten, 60 units apart
// and each row 40 units above the last (all within the 1000 units a body may lie from the origin).
kip::SceneData widenedStage1(Stage& stage, int copies, std::string& error) {
  auto scene = stage.engine->data().loadScene("Stage1", error);
  if (!scene) return {};
  const std::size_t shipped = scene->objects.size();
  for (int k = 1; k < copies; ++k)
    for (std::size_t i = 0; i < shipped; ++i) {
      if (!scenery(scene->objects[i])) continue;
      kip::ObjectData copy = scene->objects[i];
      copy.name += "_" + std::to_string(k);
      copy.position.x += 60.0f * static_cast<float>(k % 10);
      copy.position.y += 40.0f * static_cast<float>(k / 10);
      scene->objects.push_back(std::move(copy));
    }
  return *scene;
}

void BM_StaticScaling(benchmark::State& state) {
  Stage stage;
  std::string error;
  if (!stage.open(error)) return state.SkipWithError(error.c_str());
  const kip::SceneData scene = widenedStage1(stage, static_cast<int>(state.range(0)), error);
  if (!error.empty()) return state.SkipWithError(error.c_str());
  playStretches(state, stage, [&](std::string& e) { return stage.load(scene, e); });
}

}  // namespace

// `--iterations=N` runs every benchmark exactly N times: under callgrind, two runs of different N
// give the instructions of one frame by difference, with the set-up cancelled out.
int main(int argc, char** argv) {
  long long iterations = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--iterations=", 0) == 0) iterations = std::stoll(arg.substr(13));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  auto fixed = [&](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond);
    if (iterations > 0) b->Iterations(iterations);
  };
  fixed(benchmark::RegisterBenchmark("BM_StageFrame", BM_StageFrame)->DenseRange(0, kStageCount - 1));
  fixed(benchmark::RegisterBenchmark("BM_StageBox2DStep", BM_StageBox2DStep)->DenseRange(0, kStageCount - 1));
  fixed(benchmark::RegisterBenchmark("BM_StaticScaling", BM_StaticScaling)->Arg(1)->Arg(100));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
