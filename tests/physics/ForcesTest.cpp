// Forces, gravity scale and drag: the numbers the game's movement code is tuned against.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "PhysicsTestKit.h"

namespace kip {
namespace {

using namespace testkit;

// Bodies are given forces, gravity or drag, stepped by the fixed 0.02 s, and their velocities
// compared with values worked out by hand. Forces gather on a body between steps and are spent by
// the next one, so a test must add them before it calls step(). Most bodies come from one helper
// that sets the mass through the desc, and the expected numbers hold only if that mass, not one
// derived from the collider, is used. Gravity is turned off wherever it would blur the result.
constexpr float kTolerance = 1e-5f;

// A dynamic body with a deliberately large collider, so a mass guessed from the area would be
// far off the one asked for.
BodyId addHeavyBox(PhysicsWorld& world, float mass, BodyDesc desc = {}) {
  // The desc is a copy, so a caller's own desc keeps its mass. The collider is added after the
  // body, which is when a mass taken from its 3 x 3 area could replace this one.
  desc.mass = mass;
  const BodyId body = world.createBody(desc, 1);
  ColliderDesc box;
  box.size = {3.0f, 3.0f};
  world.addCollider(body, box);
  return body;
}

struct ForceCase {
  const char* name;
  float mass;
  std::vector<Vec2> forces;  // all added between the same two steps
  // Sum of the forces times 0.02 over the mass, from a body at rest.
  Vec2 expectedVelocity;
};

class ForceStep : public ::testing::TestWithParam<ForceCase> {};

TEST_P(ForceStep, ChangesVelocityByForceTimesStepOverMassForOneStepOnly) {
  const ForceCase& c = GetParam();
  PhysicsWorld world(kNoGravity);
  const BodyId body = addHeavyBox(world, c.mass);
  EXPECT_FLOAT_EQ(world.mass(body), c.mass);

  for (Vec2 f : c.forces) world.addForce(body, f);
  world.step(kStep);
  EXPECT_NEAR(world.velocity(body).x, c.expectedVelocity.x, kTolerance);
  EXPECT_NEAR(world.velocity(body).y, c.expectedVelocity.y, kTolerance);

  // The force was used up by that step: the next one coasts.
  world.step(kStep);
  // A force left in place would double the velocity here, for instance 0.2 instead of 0.1 in the
  // OneForce row.
  EXPECT_NEAR(world.velocity(body).x, c.expectedVelocity.x, kTolerance);
  EXPECT_NEAR(world.velocity(body).y, c.expectedVelocity.y, kTolerance);
}

// TwoForcesAccumulate: the sum is (4, -2), times 0.02 is (0.08, -0.04), over mass 0.5 is (0.16,
// -0.08). HeavyBody: (200, 100) times 0.02 over 40 is (0.1, 0.05).
INSTANTIATE_TEST_SUITE_P(
    Physics, ForceStep,
    ::testing::Values(ForceCase{"OneForce", 2.0f, {{10.0f, 0.0f}}, {0.1f, 0.0f}},
                      ForceCase{"TwoForcesAccumulate", 0.5f, {{3.0f, 0.0f}, {1.0f, -2.0f}},
                                {0.16f, -0.08f}},
                      ForceCase{"HeavyBody", 40.0f, {{100.0f, 50.0f}, {100.0f, 50.0f}},
                                {0.1f, 0.05f}}),
    caseName<ForceCase>);

TEST(Forces, SetVelocityKeepsThePendingForce) {
  PhysicsWorld world(kNoGravity);
  const BodyId body = addHeavyBox(world, 1.0f);
  world.addForce(body, {10.0f, 0.0f});
  // Set after the force on purpose: the step adds 10 * 0.02 / 1 = 0.2 to the new 2.0, giving 2.2,
  // while y has no force and stays 1.0.
  world.setVelocity(body, {2.0f, 1.0f});
  world.step(kStep);
  EXPECT_NEAR(world.velocity(body).x, 2.2f, kTolerance);
  EXPECT_NEAR(world.velocity(body).y, 1.0f, kTolerance);
}

// Box2D recomputes mass from the fixtures whenever one is removed; the desc's mass must win.
TEST(Forces, MassSurvivesColliderChanges) {
  PhysicsWorld world(kNoGravity);
  BodyDesc desc;
  desc.mass = 4.0f;
  const BodyId body = world.createBody(desc, 1);
  const ColliderId collider = world.addCollider(body, ColliderDesc{});
  // Each change starts from the state the one before it left: off, made a trigger while off, on as
  // a trigger, then solid again. Reordering them tests other transitions.
  const std::vector<std::function<void()>> changes = {
      [&] { world.setColliderEnabled(collider, false); },
      [&] { world.setColliderTrigger(collider, true); },
      [&] { world.setColliderEnabled(collider, true); },
      [&] { world.setColliderTrigger(collider, false); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    // Clears the speed of the last round, so every round expects the same 8 * 0.02 / 4 = 0.04.
    world.setVelocity(body, {0.0f, 0.0f});
    world.addForce(body, {8.0f, 0.0f});
    world.step(kStep);
    EXPECT_EQ(world.mass(body), 4.0f);
    EXPECT_NEAR(world.velocity(body).x, 8.0f * kStep / 4.0f, kTolerance);
  }
}

TEST(Forces, StaticAndKinematicBodiesIgnoreForcesAndGravity) {
  PhysicsWorld world;
  BodyDesc kinematic;
  kinematic.type = BodyType::Kinematic;
  kinematic.velocity = {1.0f, 0.0f};
  BodyDesc fixed;
  fixed.type = BodyType::Static;
  // Far enough away that the two 3 x 3 boxes never touch: the mover's right side ends at 1.7 and
  // the wall's left side is at 3.5.
  fixed.position = {5.0f, 5.0f};
  const BodyId mover = addHeavyBox(world, 1.0f, kinematic);
  const BodyId wall = addHeavyBox(world, 1.0f, fixed);

  for (int i = 0; i < 10; ++i) {
    world.addForce(mover, {0.0f, 500.0f});
    world.addForce(wall, {0.0f, 500.0f});
    world.step(kStep);
  }
  EXPECT_EQ(world.velocity(mover), (Vec2{1.0f, 0.0f}));
  // Ten steps of 0.02 s at speed 1 give 0.2; only the body's own velocity moves it.
  EXPECT_NEAR(world.position(mover).x, 0.2f, kTolerance);
  EXPECT_EQ(world.position(mover).y, 0.0f);
  EXPECT_EQ(world.velocity(wall), (Vec2{}));
  EXPECT_EQ(world.mass(wall), 1.0f);  // kept from the desc, though Box2D ignores it
  EXPECT_EQ(world.position(wall), (Vec2{5.0f, 5.0f}));
}

class GravityScale : public ::testing::TestWithParam<float> {};

TEST_P(GravityScale, ScalesTheWorldGravityWhateverTheMass) {
  const float scale = GetParam();
  PhysicsWorld world({0.0f, -10.0f});
  BodyDesc fromDesc;
  fromDesc.gravityScale = scale;
  const BodyId light = addHeavyBox(world, 0.5f, fromDesc);
  const BodyId heavy = addHeavyBox(world, 30.0f);  // scale set at run time instead
  world.setGravityScale(heavy, scale);
  EXPECT_EQ(world.gravityScale(light), scale);
  EXPECT_EQ(world.gravityScale(heavy), scale);

  world.step(kStep);
  // Mass does not appear: scale 0.5 gives -10 * 0.5 * 0.02 = -0.1 for both the 0.5 and the 30
  // mass.
  const float expected = -10.0f * scale * kStep;
  EXPECT_NEAR(world.velocity(light).y, expected, kTolerance);
  EXPECT_NEAR(world.velocity(heavy).y, expected, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Physics, GravityScale, ::testing::Values(0.0f, 0.5f, 1.0f));

TEST(Forces, LinearDragDampsSpeedEachStep) {
  PhysicsWorld world(kNoGravity);
  BodyDesc desc;
  desc.velocity = {4.0f, -2.0f};
  desc.linearDrag = 5.0f;
  const BodyId body = addHeavyBox(world, 1.0f, desc);
  world.step(kStep);
  // Box2D damps by dividing, not by subtracting: 1 / (1 + 0.02 * 5) is about 0.909, so 4 becomes
  // about 3.636 and -2 about -1.818.
  const float keep = 1.0f / (1.0f + kStep * 5.0f);
  EXPECT_NEAR(world.velocity(body).x, 4.0f * keep, kTolerance);
  EXPECT_NEAR(world.velocity(body).y, -2.0f * keep, kTolerance);
}

}  // namespace
}  // namespace kip
