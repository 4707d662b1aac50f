// Solid contacts: reported once when they begin, naming both bodies; bounciness and friction
// shape the response.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "PhysicsTestKit.h"

namespace kip {
namespace {

using namespace testkit;

// Drops balls and slides a box on a static ground to check contact events, rebound speed and
// friction. Each test builds its own world, steps it, and then reads events or body state back.
// Ground and ball carry different user values, so an event can be matched to its bodies whichever
// comes first in it.
constexpr std::uint64_t kGroundUser = 10;
constexpr std::uint64_t kBallUser = 20;

// Ground top at y = 0.
Part addGround(PhysicsWorld& world, ColliderDesc collider = {}) {
  return addStaticBox(world, kGroundUser, {0.0f, -0.5f}, {20.0f, 1.0f}, collider);
}

TEST(SolidContacts, LandingIsReportedOnceNamingBothAndPartingIsNot) {
  PhysicsWorld world;
  const Part ground = addGround(world);
  const Part ball = addBall(world, kBallUser, {0.0f, 2.0f});

  const std::vector<ContactEvent> landed = run(world, 100);
  ASSERT_EQ(kindsOf(landed), (std::vector{ContactKind::SolidBegin}));
  EXPECT_TRUE(names(landed[0], kGroundUser, kBallUser));
  // Either body may come first in the event, so the collider is taken from the side that carries
  // the ground's user value.
  const bool groundFirst = landed[0].userA == kGroundUser;
  EXPECT_EQ(groundFirst ? landed[0].colliderA : landed[0].colliderB, ground.collider);
  EXPECT_NEAR(world.position(ball.body).y, 0.5f, 0.02f);  // resting on top, not sunk

  // The ball is lifted off by teleport. Three steps, 0.06 s, are too short to fall back, so an
  // event here could only come from the parting.
  world.setTransform(ball.body, {0.0f, 5.0f}, 0.0f);
  EXPECT_TRUE(run(world, 3).empty());
  EXPECT_EQ(kindsOf(run(world, 100)), (std::vector{ContactKind::SolidBegin}));
}

struct BounceCase {
  const char* name;
  float bounciness;
  float minRebound;  // as a fraction of the impact speed
  float maxRebound;
};

class Bounciness : public ::testing::TestWithParam<BounceCase> {};

TEST_P(Bounciness, SetsHowMuchOfTheImpactSpeedComesBack) {
  const BounceCase& c = GetParam();
  PhysicsWorld world;
  addGround(world);
  ColliderDesc bouncy;
  bouncy.bounciness = c.bounciness;
  const Part ball = addBall(world, kBallUser, {0.0f, 3.0f}, 0.5f, {}, bouncy);

  float impact = 0.0f;
  float rebound = 0.0f;
  for (int i = 0; i < 60; ++i) {
    world.step(kStep);
    const float vy = world.velocity(ball.body).y;
    // Downward speed is negative, so the minimum is the fastest fall; rebound starts at zero and
    // grows only from upward speeds.
    impact = std::min(impact, vy);
    if (impact < 0.0f) rebound = std::max(rebound, vy);
  }
  // Without this, a ball that never fell would leave both speeds at 0 and pass the two checks
  // below.
  ASSERT_LT(impact, -5.0f);
  // With an impact of -7, the "Half" case accepts a rebound from 2.8 to 4.2.
  EXPECT_GE(rebound, -impact * c.minRebound);
  EXPECT_LE(rebound, -impact * c.maxRebound);
}

INSTANTIATE_TEST_SUITE_P(Physics, Bounciness,
                         ::testing::Values(BounceCase{"Dead", 0.0f, 0.0f, 0.05f},
                                           BounceCase{"Half", 0.5f, 0.4f, 0.6f},
                                           BounceCase{"Elastic", 1.0f, 0.9f, 1.05f}),
                         caseName<BounceCase>);

class Friction : public ::testing::TestWithParam<float> {};

TEST_P(Friction, SlowsASlidingBoxByFrictionTimesGravity) {
  const float friction = GetParam();
  PhysicsWorld world({0.0f, -10.0f});
  ColliderDesc surface;
  surface.friction = friction;
  addGround(world, surface);  // Box2D mixes the two as sqrt(a * b): equal values stay as they are
  BodyDesc sliding;
  sliding.position = {0.0f, 0.5f};
  sliding.velocity = {6.0f, 0.0f};
  const BodyId box = world.createBody(sliding, kBallUser);
  world.addCollider(box, surface);

  run(world, 25);  // half a second
  // Coulomb friction: deceleration = friction * g, until it stops.
  const float expected = std::max(0.0f, 6.0f - friction * 10.0f * 0.5f);
  // From 6, friction 0 leaves 6, 0.4 leaves 6 - 2 = 4, and 2.0 would give -4, which is clamped to
  // 0 because friction stops the box but does not reverse it.
  EXPECT_NEAR(world.velocity(box).x, expected, 0.15f);
}

INSTANTIATE_TEST_SUITE_P(Physics, Friction, ::testing::Values(0.0f, 0.4f, 2.0f));

}  // namespace
}  // namespace kip
