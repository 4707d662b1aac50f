// Colliders switched at run time: trigger <-> solid, enabled <-> disabled. Each switch must
// close the old kind of contact cleanly and let the new kind begin.
#include <vector>

#include <gtest/gtest.h>

#include "PhysicsTestKit.h"

namespace kip {
namespace {

using namespace testkit;

// A ball meets a box collider whose trigger or enabled flag is switched between steps, and the
// contact events that follow are compared as exact lists. The usual path is to build a world, run
// some steps, flip a flag through its setter, then run again and read the kinds. Because run()
// empties the event queue as it goes, an expected list covers just the time since the last drain.
// Where the ball should fall or rest its height is checked too, so right events with wrong motion
// still fail.
constexpr std::uint64_t kFloorUser = 1;
constexpr std::uint64_t kBallUser = 2;

using Kinds = std::vector<ContactKind>;

TEST(ColliderSwitching, FloorTurnedTriggerLetsTheBallThroughAndSolidAgainHoldsIt) {
  PhysicsWorld world;
  const Part floor = addStaticBox(world, kFloorUser, {0.0f, -0.25f}, {10.0f, 0.5f});
  const Part ball = addBall(world, kBallUser, {0.0f, 1.0f}, 0.5f);
  ASSERT_EQ(kindsOf(run(world, 60)), (Kinds{ContactKind::SolidBegin}));

  // The ball is at rest on the floor, so the next step finds them touching. That step must give
  // TriggerEnter alone: the end of the solid contact has no event of its own.
  world.setColliderTrigger(floor.collider, true);
  EXPECT_TRUE(world.colliderTrigger(floor.collider));
  EXPECT_EQ(kindsOf(run(world, 1)), (Kinds{ContactKind::TriggerEnter}));
  const std::vector<ContactEvent> fell = run(world, 60);
  ASSERT_EQ(kindsOf(fell), (Kinds{ContactKind::TriggerExit}));
  EXPECT_TRUE(names(fell[0], kFloorUser, kBallUser));
  // The floor's underside is at -0.5, so a ball of radius 0.5 is out of it once its centre is
  // below -1.0, which agrees with the single exit.
  EXPECT_LT(world.position(ball.body).y, -1.0f);

  world.setColliderTrigger(floor.collider, false);
  EXPECT_FALSE(world.colliderTrigger(floor.collider));
  // Back to the first height with the falling speed cleared, so the landing repeats: floor top 0
  // plus radius 0.5 puts the centre at 0.5.
  world.setTransform(ball.body, {0.0f, 1.0f}, 0.0f);
  world.setVelocity(ball.body, {0.0f, 0.0f});
  EXPECT_EQ(kindsOf(run(world, 60)), (Kinds{ContactKind::SolidBegin}));
  EXPECT_NEAR(world.position(ball.body).y, 0.5f, 0.02f);
}

TEST(ColliderSwitching, SolidTurnedTriggerWhileOverlappingSwapsContactKinds) {
  PhysicsWorld world(kNoGravity);
  const Part zone = addStaticBox(world, kFloorUser, {0.0f, 0.0f}, {2.0f, 2.0f}, triggerDesc());
  addBall(world, kBallUser, {0.0f, 0.0f}, 0.25f);
  ASSERT_EQ(kindsOf(run(world, 1)), (Kinds{ContactKind::TriggerEnter}));

  // Asking for what it already is must not restart the overlap.
  world.setColliderTrigger(zone.collider, true);
  world.setColliderEnabled(zone.collider, true);
  EXPECT_TRUE(run(world, 1).empty());

  // Trigger to solid: the overlap ends at once; the solid contact begins on the next step.
  world.setColliderTrigger(zone.collider, false);
  // Read without a step, because the setter itself queues the exit. Taking it here also keeps it
  // out of the next run's list.
  EXPECT_EQ(kindsOf(world.takeEvents()), (Kinds{ContactKind::TriggerExit}));
  EXPECT_EQ(kindsOf(run(world, 1)), (Kinds{ContactKind::SolidBegin}));
}

TEST(ColliderSwitching, DisabledTriggerReportsExitThenStaysSilentUntilEnabled) {
  PhysicsWorld world(kNoGravity);
  const Part zone = addStaticBox(world, kFloorUser, {0.0f, 0.0f}, {2.0f, 2.0f}, triggerDesc());
  BodyDesc drifting;
  drifting.velocity = {0.2f, 0.0f};
  // At 0.2 units a second the 23 steps of this test carry the ball from -0.3 to about -0.21, far
  // from the zone's edges at -1 and 1. Leaving and entering can therefore only come from the
  // switch.
  addBall(world, kBallUser, {-0.3f, 0.0f}, 0.25f, drifting);
  ASSERT_EQ(kindsOf(run(world, 1)), (Kinds{ContactKind::TriggerEnter}));

  world.setColliderEnabled(zone.collider, false);
  EXPECT_FALSE(world.colliderEnabled(zone.collider));
  EXPECT_TRUE(world.colliderTrigger(zone.collider));  // still a trigger, just switched off
  const std::vector<ContactEvent> left = run(world, 1);
  ASSERT_EQ(kindsOf(left), (Kinds{ContactKind::TriggerExit}));
  EXPECT_TRUE(names(left[0], kFloorUser, kBallUser));
  EXPECT_TRUE(run(world, 20).empty());  // the ball moves on inside, unnoticed

  world.setColliderEnabled(zone.collider, true);
  EXPECT_EQ(kindsOf(run(world, 1)), (Kinds{ContactKind::TriggerEnter}));
}

struct DisabledFloorCase {
  const char* name;
  bool disabledFromTheStart;  // otherwise switched off after the ball has landed
};

class DisabledFloor : public ::testing::TestWithParam<DisabledFloorCase> {};

TEST_P(DisabledFloor, TouchesNothing) {
  PhysicsWorld world;
  ColliderDesc floorDesc;
  floorDesc.enabled = !GetParam().disabledFromTheStart;
  const Part floor = addStaticBox(world, kFloorUser, {0.0f, -0.25f}, {10.0f, 0.5f}, floorDesc);
  const Part ball = addBall(world, kBallUser, {0.0f, 0.6f}, 0.5f);
  std::vector<ContactEvent> events = run(world, 30);
  if (!GetParam().disabledFromTheStart) {
    EXPECT_EQ(kindsOf(events), (Kinds{ContactKind::SolidBegin}));
    world.setColliderEnabled(floor.collider, false);
    events = run(world, 30);
  }
  // After a landing this list holds the second run only, so it also proves that switching off a
  // solid floor under a resting ball reports nothing.
  EXPECT_TRUE(events.empty());
  EXPECT_LT(world.position(ball.body).y, -1.0f);
}

INSTANTIATE_TEST_SUITE_P(Physics, DisabledFloor,
                         ::testing::Values(DisabledFloorCase{"FromTheStart", true},
                                           DisabledFloorCase{"AfterLanding", false}),
                         caseName<DisabledFloorCase>);

}  // namespace
}  // namespace kip
