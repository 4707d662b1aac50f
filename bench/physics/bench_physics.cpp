// What PhysicsWorld costs on top of Box2D: 200 balls piled in a box, all in contact, stepped
// once per iteration, through PhysicsWorld and through a bare b2World built the same way.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include "platform/physics/PhysicsWorld.h"

namespace {

constexpr int kBalls = 200;
constexpr int kPerRow = 16;
constexpr float kRadius = 0.25f;
constexpr float kStep = 0.02f;
// The steps run while a pile is being built, outside the timed loops.
constexpr int kSettleSteps = 300;  // six seconds: the pile has come to rest
constexpr float kHalfWidth = 5.0f;
constexpr float kWallHeight = 20.0f;

// Centre and full size in world units, shared by both builders so that their boxes cannot drift
// apart.
struct Wall {
  kip::Vec2 center;
  kip::Vec2 size;
};
// The floor's top is at y = 0 and the side walls' inner faces are at x = -5 and 5. The floor is 12
// wide, so it reaches under both walls.
const Wall kWalls[] = {{{0.0f, -0.5f}, {2.0f * kHalfWidth + 2.0f, 1.0f}},
                       {{-kHalfWidth - 0.5f, 0.5f * kWallHeight}, {1.0f, kWallHeight}},
                       {{kHalfWidth + 0.5f, 0.5f * kWallHeight}, {1.0f, kWallHeight}}};

// Rows offset by half a ball so the pile settles into a real heap instead of neat columns.
kip::Vec2 ballStart(int i) {
  const int row = i / kPerRow;
  const int column = i % kPerRow;
  const float shift = (row % 2 == 0) ? 0.0f : kRadius;
  // Neighbours start 0.49 apart, a little less than the 0.5 diameter, so the balls of a row
  // overlap from the first step. Column 15 of an odd row lands at x = 2.86.
  const float x = -kHalfWidth + kRadius + 0.01f + shift + 1.96f * kRadius * float(column);
  return {x, kRadius + 2.1f * kRadius * static_cast<float>(row)};
}

struct KipPile {
  kip::PhysicsWorld world;
  std::vector<kip::BodyId> balls;
};

std::unique_ptr<KipPile> makeKipPile() {
  auto pile = std::make_unique<KipPile>();
  kip::BodyDesc box;
  box.type = kip::BodyType::Static;
  // One static body at the origin carries all three walls as offset colliders. It gets the number
  // 0 and the balls get 1 to 200, so no ball shares the walls' number.
  const kip::BodyId walls = pile->world.createBody(box, 0);
  for (const Wall& w : kWalls) {
    kip::ColliderDesc c;
    c.offset = w.center;
    c.size = w.size;
    pile->world.addCollider(walls, c);
  }
  for (int i = 0; i < kBalls; ++i) {
    kip::BodyDesc ball;
    ball.position = ballStart(i);
    const kip::BodyId id = pile->world.createBody(ball, static_cast<std::uint64_t>(i + 1));
    kip::ColliderDesc c;
    c.shape = kip::ColliderShape::Circle;
    c.radius = kRadius;
    pile->world.addCollider(id, c);
    pile->balls.push_back(id);
  }
  for (int s = 0; s < kSettleSteps; ++s) {
    pile->world.step(kStep);
    // Events are taken after every step, in the same order as in the timed loop.
    pile->world.takeEvents();
  }
  return pile;
}

// The same world with Box2D alone, configured as PhysicsWorld configures its own.
struct RawPile {
  b2World world{b2Vec2(0.0f, -9.81f)};
  std::vector<b2Body*> balls;
};

std::unique_ptr<RawPile> makeRawPile() {
  auto pile = std::make_unique<RawPile>();
  // Without this the resting pile would fall asleep and the timed steps would solve next to
  // nothing.
  pile->world.SetAllowSleeping(false);
  b2BodyDef boxDef;
  boxDef.type = b2_staticBody;
  b2Body* walls = pile->world.CreateBody(&boxDef);
  // Walls first, then balls by index, as in makeKipPile. Box2D's results depend on creation order,
  // and pilesMatch compares ball i with ball i.
  for (const Wall& w : kWalls) {
    b2PolygonShape shape;
    shape.SetAsBox(0.5f * w.size.x, 0.5f * w.size.y, b2Vec2(w.center.x, w.center.y), 0.0f);
    b2FixtureDef f;
    f.shape = &shape;
    f.friction = 0.4f;
    walls->CreateFixture(&f);
  }
  for (int i = 0; i < kBalls; ++i) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = b2Vec2(ballStart(i).x, ballStart(i).y);
    def.fixedRotation = true;
    b2Body* body = pile->world.CreateBody(&def);
    b2CircleShape shape;
    shape.m_radius = kRadius;
    b2FixtureDef f;
    f.shape = &shape;
    f.friction = 0.4f;
    // With zero density CreateFixture leaves the body's mass alone, and SetMassData below sets it
    // to 1. The inertia given there has no effect while fixedRotation is on.
    f.density = 0.0f;
    body->CreateFixture(&f);
    b2MassData mass;
    mass.mass = 1.0f;
    mass.center.SetZero();
    mass.I = 0.5f * kRadius * kRadius;
    body->SetMassData(&mass);
    pile->balls.push_back(body);
  }
  for (int s = 0; s < kSettleSteps; ++s) pile->world.Step(kStep, 8, 3);
  return pile;
}

// The comparison is only fair if both worlds really hold the same pile.
bool pilesMatch(const KipPile& kip, const RawPile& raw) {
  for (int i = 0; i < kBalls; ++i) {
    const kip::Vec2 a = kip.world.position(kip.balls[static_cast<std::size_t>(i)]);
    const b2Vec2 b = raw.balls[static_cast<std::size_t>(i)]->GetPosition();
    // There is no tolerance: after 300 steps a small difference in mass, friction, order or
    // iterations is enough to fail here.
    if (a.x != b.x || a.y != b.y) return false;
  }
  return true;
}

bool pileIsPiled(const RawPile& raw) {
  return raw.world.GetContactCount() >= kBalls;  // every ball touches something
}

void BM_PhysicsWorldStep(benchmark::State& state) {
  auto pile = makeKipPile();
  // Built only for the check below; the timed loop never steps it.
  auto raw = makeRawPile();
  if (!pilesMatch(*pile, *raw) || !pileIsPiled(*raw)) {
    state.SkipWithError("the two piles differ or are not in contact");
    return;
  }
  for (auto _ : state) {
    pile->world.step(kStep);
    // Taking the events is part of the measured cost, and DoNotOptimize keeps the unused result
    // from being optimised away.
    benchmark::DoNotOptimize(pile->world.takeEvents());
  }
}
BENCHMARK(BM_PhysicsWorldStep)->Unit(benchmark::kMicrosecond);

void BM_RawBox2DStep(benchmark::State& state) {
  auto raw = makeRawPile();
  if (!pileIsPiled(*raw)) {
    state.SkipWithError("the pile is not in contact");
    return;
  }
  for (auto _ : state) {
    raw->world.Step(kStep, 8, 3);
    benchmark::ClobberMemory();
  }
  // Read once after the loop, so it shows the count after the last step, not an average.
  state.counters["contacts"] = static_cast<double>(raw->world.GetContactCount());
}
BENCHMARK(BM_RawBox2DStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
