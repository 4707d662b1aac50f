// One frame of a busy scene: 1,000 objects, each with a per-frame step that does a little work and
// a ping-pong move-by tween. What a stage costs the engine, without physics or drawing.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/engine/Engine.h"

namespace {

// Turns its object a little and keeps a running sum of where it has been, as a mover would.
class Spinner : public kip::Component {
 public:
  void update() override {
    kip::Object& o = object();
    const kip::Vec3 r = o.localRotation();
    o.setLocalRotation({r.x, r.y, r.z + 90.0f * engine().deltaTime()});
    travelled += o.position().x;
  }
  float travelled = 0;
};

std::unique_ptr<kip::Engine> busyScene(int objects) {
  kip::ComponentRegistry registry;
  registry.add<Spinner>("Spinner", 0);
  auto engine = std::make_unique<kip::Engine>(std::move(registry), std::filesystem::path(KIP_SOURCE_DIR) / "assets");
  for (int i = 0; i < objects; ++i) {
    kip::Object* o = engine->createObject("Mover");
    o->setLocalPosition({static_cast<float>(i % 40) * 0.4f - 8.0f, static_cast<float>(i / 40) * 0.4f - 5.0f, 0});
    engine->addComponent(*o, "Spinner");
    engine->tween(*o, kip::TweenKind::MoveBy, {{"x", 0.5}, {"time", 0.75}, {"easetype", 21}, {"looptype", 2}});
  }
  engine->step(1.0 / 60.0);  // the creation steps
  return engine;
}

void BM_FrameOfMoversWithTweens(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  auto engine = busyScene(objects);
  for (auto _ : state) {
    engine->step(1.0 / 60.0);
  }
  if (engine->tweens().count() != static_cast<std::size_t>(objects)) state.SkipWithError("a tween went missing");
  state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_FrameOfMoversWithTweens)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
