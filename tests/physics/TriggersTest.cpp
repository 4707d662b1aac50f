// Trigger zones: entering, leaving, and leaving because the other party went away.
#include <vector>

#include <gtest/gtest.h>

#include "PhysicsTestKit.h"

namespace kip {
namespace {

using namespace testkit;

constexpr std::uint64_t kZoneUser = 7;
constexpr std::uint64_t kBallUser = 0x1234'5678'9abc'def0ull;  // uses the full 64 bits

struct PassCase {
  const char* name;
  bool zoneIsTrigger;
  bool ballIsTrigger;
};

class PassingThrough : public ::testing::TestWithParam<PassCase> {};

// A ball flies through a 2x2 zone at the origin; whichever side is the trigger, it is entered
// once on the way in and left once on the way out, and nothing slows the ball down.
TEST_P(PassingThrough, EntersOnceThenLeavesOnce) {
  const PassCase& c = GetParam();
  PhysicsWorld world(kNoGravity);
  ColliderDesc zoneCollider;
  zoneCollider.trigger = c.zoneIsTrigger;
  const Part zone = addStaticBox(world, kZoneUser, {0.0f, 0.0f}, {2.0f, 2.0f}, zoneCollider);
  BodyDesc flying;
  flying.velocity = {10.0f, 0.0f};
  ColliderDesc ballCollider;
  ballCollider.trigger = c.ballIsTrigger;
  const Part ball = addBall(world, kBallUser, {-3.0f, 0.0f}, 0.25f, flying, ballCollider);

  std::vector<ContactEvent> events;
  std::vector<float> xAtEvent;
  for (int i = 0; i < 60; ++i) {
    world.step(kStep);
    for (const ContactEvent& e : world.takeEvents()) {
      events.push_back(e);
      xAtEvent.push_back(world.position(ball.body).x);
    }
  }

  ASSERT_EQ(kindsOf(events), (std::vector{ContactKind::TriggerEnter, ContactKind::TriggerExit}));
  for (const ContactEvent& e : events) {
    EXPECT_TRUE(names(e, kZoneUser, kBallUser));
    const bool zoneFirst = e.userA == kZoneUser;
    EXPECT_EQ(zoneFirst ? e.colliderA : e.colliderB, zone.collider);
    EXPECT_EQ(zoneFirst ? e.colliderB : e.colliderA, ball.collider);
  }
  // Reported within a step of the real overlap: edges at x = -1.25 and 1.25, 0.2 per step.
  EXPECT_GT(xAtEvent[0], -1.25f);
  EXPECT_LT(xAtEvent[0], -0.8f);
  EXPECT_GT(xAtEvent[1], 1.25f);
  EXPECT_LT(xAtEvent[1], 1.7f);
  EXPECT_NEAR(world.velocity(ball.body).x, 10.0f, 1e-4f);
  EXPECT_GT(world.position(ball.body).x, 8.0f);
}

INSTANTIATE_TEST_SUITE_P(Physics, PassingThrough,
                         ::testing::Values(PassCase{"TriggerZone", true, false},
                                           PassCase{"TriggerBall", false, true},
                                           PassCase{"BothTriggers", true, true}),
                         caseName<PassCase>);

TEST(Triggers, TeleportingIntoAndOutOfAZoneEntersAndLeaves) {
  PhysicsWorld world(kNoGravity);
  addStaticBox(world, kZoneUser, {10.0f, 10.0f}, {2.0f, 2.0f}, triggerDesc());
  const Part ball = addBall(world, kBallUser, {0.0f, 0.0f});
  EXPECT_TRUE(run(world, 3).empty());

  world.setTransform(ball.body, {10.0f, 10.5f}, 30.0f);
  EXPECT_EQ(world.position(ball.body), (Vec2{10.0f, 10.5f}));
  EXPECT_NEAR(world.angleDegrees(ball.body), 30.0f, 1e-4f);
  EXPECT_EQ(kindsOf(run(world, 2)), (std::vector{ContactKind::TriggerEnter}));

  world.setTransform(ball.body, {0.0f, 0.0f}, 0.0f);
  EXPECT_EQ(kindsOf(run(world, 2)), (std::vector{ContactKind::TriggerExit}));
}

class Offset : public ::testing::TestWithParam<ColliderShape> {};

// The collider sits away from its body: the overlap follows the collider, not the origin.
TEST_P(Offset, PlacesTheShapeAwayFromTheBody) {
  PhysicsWorld world(kNoGravity);
  addStaticBox(world, kZoneUser, {4.0f, 0.0f}, {1.0f, 1.0f}, triggerDesc());
  const BodyId body = world.createBody(BodyDesc{}, kBallUser);
  ColliderDesc shifted;
  shifted.shape = GetParam();
  shifted.offset = {4.0f, 0.0f};
  shifted.radius = 0.25f;
  shifted.size = {0.5f, 0.5f};
  world.addCollider(body, shifted);
  EXPECT_EQ(kindsOf(run(world, 1)), (std::vector{ContactKind::TriggerEnter}));
  world.setTransform(body, {-4.0f, 0.0f}, 0.0f);  // the shape now sits on the origin
  EXPECT_EQ(kindsOf(run(world, 1)), (std::vector{ContactKind::TriggerExit}));
}

INSTANTIATE_TEST_SUITE_P(Physics, Offset,
                         ::testing::Values(ColliderShape::Circle, ColliderShape::Box),
                         [](const ::testing::TestParamInfo<ColliderShape>& row) {
                           return row.param == ColliderShape::Circle ? "Circle" : "Box";
                         });

struct DestroyCase {
  const char* name;
  bool zoneIsTrigger;
  bool destroyZone;  // otherwise the ball goes
  bool expectExit;
};

class DestroyWhileTouching : public ::testing::TestWithParam<DestroyCase> {};

// The engine destroys objects between steps; the overlap must end right then, in the buffer,
// naming both users even though one of them no longer exists.
TEST_P(DestroyWhileTouching, EndsTheOverlapBetweenSteps) {
  const DestroyCase& c = GetParam();
  PhysicsWorld world;
  ColliderDesc zoneCollider;
  zoneCollider.trigger = c.zoneIsTrigger;
  const Part zone = addStaticBox(world, kZoneUser, {0.0f, -0.5f}, {4.0f, 1.0f}, zoneCollider);
  BodyDesc floating;
  floating.gravityScale = c.zoneIsTrigger ? 0.0f : 1.0f;  // a solid floor is rested on
  const Part ball = addBall(world, kBallUser, {0.0f, 0.4f}, 0.5f, floating);
  const std::vector<ContactEvent> begun = run(world, 5);
  ASSERT_EQ(begun.size(), 1u);
  ASSERT_EQ(begun[0].kind, c.zoneIsTrigger ? ContactKind::TriggerEnter : ContactKind::SolidBegin);

  const BodyId gone = c.destroyZone ? zone.body : ball.body;
  const BodyId kept = c.destroyZone ? ball.body : zone.body;
  const Vec2 keptAt = world.position(kept);
  world.destroyBody(gone);
  EXPECT_EQ(world.bodyCount(), 1u);

  const std::vector<ContactEvent> ended = world.takeEvents();
  if (c.expectExit) {
    ASSERT_EQ(kindsOf(ended), (std::vector{ContactKind::TriggerExit}));
    EXPECT_TRUE(names(ended[0], kZoneUser, kBallUser));
  } else {
    EXPECT_TRUE(ended.empty());
  }
  EXPECT_TRUE(run(world, 3).empty());
  EXPECT_EQ(world.position(gone), (Vec2{}));
  EXPECT_FALSE(world.colliderEnabled(c.destroyZone ? zone.collider : ball.collider));
  EXPECT_NEAR(world.position(kept).x, keptAt.x, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Physics, DestroyWhileTouching,
                         ::testing::Values(DestroyCase{"ZoneGoes", true, true, true},
                                           DestroyCase{"VisitorGoes", true, false, true},
                                           DestroyCase{"SolidPartnerGoesSilently", false, false,
                                                       false}),
                         caseName<DestroyCase>);

}  // namespace
}  // namespace kip
