// What our engine adds on top of Box2D for a frame with 200 dynamic bodies in contact: the
// physics-step callbacks, body and object syncing, contact delivery, per-frame steps, calls and
// tweens. Compare BM_EngineFrame with BM_Box2DStepOnly; the ratio is the engine's overhead.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <filesystem>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneData.h"

namespace {

constexpr int kBodies = 200;
constexpr float kStep = 0.02f;
// At 0.02 s a step, 300 steps are 6 seconds of simulated time, run before timing so that the fall
// of the balls is not measured.
constexpr int kSettle = 300;

// Where the pile's balls start: a grid in a 6-unit-wide box.
kip::Vec2 ballStart(int i) { return {-2.7f + 0.55f * static_cast<float>(i % 10), -3.5f + 0.55f * static_cast<float>(i / 10)}; }

kip::SceneData pileScene() {
  kip::SceneData scene;
  scene.name = "Pile";
  scene.gravity = {0, -9.81f};
  // The same length as the frame given to engine.step, which is what makes one frame hold one
  // physics step.
  scene.fixedStep = kStep;
  // Takes a centre and full sizes: Left is 1 wide at x = -3.5, so its inner face lies at x = -3.
  auto wall = [&](const char* name, float x, float y, float w, float h) {
    kip::ObjectData o;
    o.name = name;
    o.position = {x, y, 0};
    kip::BodyData body;
    body.type = kip::BodyKind::Static;
    o.body = body;
    kip::ColliderData c;
    c.size = {w, h};
    o.colliders.push_back(c);
    scene.objects.push_back(o);
  };
  wall("Floor", 0, -4.5f, 7, 1);
  wall("Left", -3.5f, 0, 1, 10);
  wall("Right", 3.5f, 0, 1, 10);
  for (int i = 0; i < kBodies; ++i) {
    kip::ObjectData o;
    o.name = "Ball" + std::to_string(i);
    const kip::Vec2 p = ballStart(i);
    o.position = {p.x, p.y, 0};
    // Only the walls name a body kind. A ball takes the defaults of BodyData, so a change to those
    // changes what is measured here.
    o.body = kip::BodyData{};
    kip::ColliderData c;
    c.kind = kip::ColliderKind::Circle;
    c.radius = 0.25f;
    o.colliders.push_back(c);
    scene.objects.push_back(o);
  }
  return scene;
}

void BM_EngineFrame(benchmark::State& state) {
  // The registry can be empty because pileScene gives its objects nothing but bodies and
  // colliders.
  kip::Engine engine(kip::ComponentRegistry{}, std::filesystem::path(KIP_SOURCE_DIR) / "assets");
  std::string error;
  if (!engine.loadSceneData(pileScene(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < kSettle; ++i) engine.step(kStep);
  for (auto _ : state) engine.step(kStep);  // one physics step a frame
  state.counters["bodies"] = kBodies;
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

void BM_Box2DStepOnly(benchmark::State& state) {
  b2World world(b2Vec2(0, -9.81f));
  // Box2D skips islands that are asleep, so a settled pile allowed to sleep would make this
  // baseline almost free.
  world.SetAllowSleeping(false);
  auto wall = [&](float x, float y, float w, float h) {
    b2BodyDef def;
    def.position.Set(x, y);
    b2Body* b = world.CreateBody(&def);
    b2PolygonShape box;
    // SetAsBox wants half extents: the 7 by 1 floor becomes 3.5 by 0.5.
    box.SetAsBox(w / 2, h / 2);
    b2FixtureDef f;
    f.shape = &box;
    f.friction = 0.4f;
    b->CreateFixture(&f);
  };
  wall(0, -4.5f, 7, 1);
  wall(-3.5f, 0, 1, 10);
  wall(3.5f, 0, 1, 10);
  for (int i = 0; i < kBodies; ++i) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.fixedRotation = true;
    const kip::Vec2 p = ballStart(i);
    def.position.Set(p.x, p.y);
    b2Body* b = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.25f;
    b2FixtureDef f;
    f.shape = &circle;
    f.density = 1;
    f.friction = 0.4f;
    b->CreateFixture(&f);
    // Must follow CreateFixture, which recomputes the mass from a density above zero: a circle of
    // radius 0.25 at density 1 would weigh about 0.196, not 1.
    b2MassData m{1.0f, b2Vec2(0, 0), 0};
    b->SetMassData(&m);
  }
  // Eight velocity and three position iterations, the same in the settling and the timed steps.
  for (int i = 0; i < kSettle; ++i) world.Step(kStep, 8, 3);
  for (auto _ : state) world.Step(kStep, 8, 3);
  state.counters["contacts"] = static_cast<double>(world.GetContactCount());
}
BENCHMARK(BM_Box2DStepOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
