// The look-ahead world: a copy of one moving body among the static ground, to be stepped where
// the real world must not move. It must go exactly where the real body goes, rub, bounce and
// drag included, and stepping it must leave the real world as it was.
#include <gtest/gtest.h>

#include "PhysicsTestKit.h"

namespace kip {
namespace {

using namespace testkit;

constexpr Vec2 kGravity{0.0f, -9.81f};

struct AheadCase {
  const char* name;
  float friction;    // of the floor and of the ball
  float bounciness;  // of the floor
  float drag;        // of the ball
  float gravityScale;
  Vec2 start, velocity;
};
void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

struct Scene {
  PhysicsWorld world{kGravity};
  BodyId ball = 0;
};

void build(Scene& s, const AheadCase& c) {
  ColliderDesc ground;
  ground.friction = c.friction;
  ground.bounciness = c.bounciness;
  addStaticBox(s.world, 10, {0, -0.5f}, {40, 1}, ground);
  addStaticBox(s.world, 11, {6, 2}, {1, 4}, ground);  // a wall to run into
  addStaticBox(s.world, 12, {-3, 0.5f}, {1, 1}, triggerDesc());  // a zone: not ground
  BodyDesc body;
  body.linearDrag = c.drag;
  body.gravityScale = c.gravityScale;
  body.velocity = c.velocity;
  ColliderDesc skin;
  skin.friction = c.friction;
  s.ball = addBall(s.world, 1, c.start, 0.3f, body, skin).body;
  // Another moving body, which the look-ahead leaves out: it stays far from the ball here.
  addBall(s.world, 2, {-15, 5}, 0.3f);
}

class LookAhead : public ::testing::TestWithParam<AheadCase> {};

TEST_P(LookAhead, TheCopyGoesWhereTheBodyGoesAndTheWorldStaysPut) {
  const AheadCase& c = GetParam();
  Scene real, twin;
  build(real, c);
  build(twin, c);
  // Let both settle a few steps, so the copy is made of a body already under way.
  for (int i = 0; i < 5; ++i) {
    real.world.step(kStep);
    twin.world.step(kStep);
  }
  BodyId copy = 0;
  const auto ahead = real.world.lookAheadWorld(real.ball, copy);
  ASSERT_NE(ahead, nullptr);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(ahead->bodyCount(), 4u) << "the ground's three statics and the ball, not the other ball";
  // The copy sits on the ground it already touches: a step of no time finds those contacts.
  ahead->step(0.0f);
  ahead->takeEvents();
  const Vec2 realBefore = real.world.position(real.ball);
  const Vec2 realSpeed = real.world.velocity(real.ball);
  for (int i = 0; i < 60; ++i) {
    ahead->step(kStep);
    twin.world.step(kStep);
    const Vec2 p = ahead->position(copy);
    const Vec2 q = twin.world.position(twin.ball);
    ASSERT_NEAR(p.x, q.x, 2e-3f) << "step " << i;
    ASSERT_NEAR(p.y, q.y, 2e-3f) << "step " << i;
  }
  EXPECT_EQ(real.world.position(real.ball), realBefore) << "the look-ahead moved the real body";
  EXPECT_EQ(real.world.velocity(real.ball), realSpeed);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LookAhead,
    ::testing::Values(AheadCase{"SlidesAndStopsOnARoughFloor", 0.9f, 0.0f, 0.0f, 1.0f, {0, 0.3f}, {5, 0}},
                      AheadCase{"SlidesFarOnASmoothFloor", 0.0f, 0.0f, 0.0f, 1.0f, {0, 0.3f}, {3, 0}},
                      AheadCase{"BouncesOffABouncyFloor", 0.4f, 0.8f, 0.0f, 1.0f, {0, 3}, {1, 0}},
                      AheadCase{"DragAndLightGravity", 0.4f, 0.0f, 2.0f, 0.3f, {0, 2}, {4, 3}},
                      AheadCase{"IntoTheWall", 0.6f, 0.3f, 0.0f, 1.0f, {3, 1}, {8, 2}}),
    caseName<AheadCase>);

TEST(LookAhead, AnUnknownBodyGivesNoWorld) {
  PhysicsWorld world(kGravity);
  BodyId copy = 7;
  EXPECT_EQ(world.lookAheadWorld(42, copy), nullptr);
  EXPECT_EQ(copy, 0u);
}

}  // namespace
}  // namespace kip
