// Unknown ids, bad values, repeatability and the mass the designer asked for.
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PhysicsTestKit.h"

namespace kip {
namespace {

using namespace testkit;

// Physics worlds are given stale ids, invalid values and repeated runs, and must answer in a fixed
// way without being disturbed. Unknown ids are ignored or read as zero, while bad numbers on a
// valid body raise std::invalid_argument naming the call and field. Both kinds of test look at a
// bystander body afterwards, to show that the refused call left nothing behind. The later tests
// play one scene twice and compare the results exactly, then strike a box off centre to see that
// its fixed rotation and mass are respected.
TEST(Robustness, UnknownIdsReadAsZeroAndChangeNothing) {
  PhysicsWorld world;
  const Part gone = addBall(world, 1, {3.0f, 3.0f});
  world.destroyBody(gone.body);
  // Made after the other body was destroyed: if ids were handed out again, this one would share
  // gone's id and the calls below would change it.
  const Part kept = addBall(world, 2, {-3.0f, 3.0f});
  ASSERT_EQ(world.bodyCount(), 1u);

  // Three ways to be unknown: zero, an id whose body is destroyed, and one never given out.
  for (BodyId id : {BodyId{0}, gone.body, BodyId{9999}}) {
    SCOPED_TRACE(id);
    world.setVelocity(id, {5.0f, 5.0f});
    world.setGravityScale(id, 3.0f);
    world.addForce(id, {100.0f, 0.0f});
    world.setTransform(id, {1.0f, 1.0f}, 45.0f);
    world.destroyBody(id);
    // Zero is the failure result, and Part uses the same value for an id not yet set.
    EXPECT_EQ(world.addCollider(id, ColliderDesc{}), 0u);
    EXPECT_EQ(world.velocity(id), (Vec2{}));
    EXPECT_EQ(world.position(id), (Vec2{}));
    EXPECT_EQ(world.angleDegrees(id), 0.0f);
    EXPECT_EQ(world.gravityScale(id), 0.0f);
    EXPECT_EQ(world.mass(id), 0.0f);
  }
  // Destroying the body must have retired its collider's id as well, although only the body was
  // named.
  for (ColliderId id : {ColliderId{0}, gone.collider, ColliderId{9999}}) {
    world.setColliderEnabled(id, true);
    world.setColliderTrigger(id, true);
    EXPECT_FALSE(world.colliderEnabled(id));
    EXPECT_FALSE(world.colliderTrigger(id));
  }

  EXPECT_EQ(world.bodyCount(), 1u);
  // Exact equality works because no step is taken, so gravity has not moved the body.
  EXPECT_EQ(world.position(kept.body), (Vec2{-3.0f, 3.0f}));
  EXPECT_EQ(world.velocity(kept.body), (Vec2{}));
  EXPECT_EQ(world.gravityScale(kept.body), 1.0f);
  EXPECT_TRUE(world.colliderEnabled(kept.collider));
  EXPECT_FALSE(world.colliderTrigger(kept.collider));
}

struct BadInput {
  const char* name;
  // Receives a working world and a valid body, so the bad value is the only reason to refuse.
  // Cases about creating bodies or stepping ignore the body.
  std::function<void(PhysicsWorld&, BodyId)> call;
  const char* mentions;  // the call and field the message must name
};

class RejectsBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(RejectsBadInput, WithAnErrorNamingTheField) {
  PhysicsWorld world;
  const Part ball = addBall(world, 1, {0.0f, 0.0f});
  try {
    GetParam().call(world, ball.body);
    // Reached only if the call returned normally. FAIL() then leaves the test, so the checks after
    // the catch are skipped.
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    // A substring match: the message may say more, but must contain the call and field together.
    EXPECT_NE(std::string(error.what()).find(GetParam().mentions), std::string::npos)
        << error.what();
  }
  // Nothing half-made, and the world still works.
  EXPECT_EQ(world.bodyCount(), 1u);
  world.step(kStep);
  // Gravity must still pull the ball down. This also catches a NaN that slipped into its velocity,
  // since NaN < 0 is false.
  EXPECT_LT(world.velocity(ball.body).y, 0.0f);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

BodyDesc withMass(BodyType type, float mass) {
  BodyDesc d;
  d.type = type;
  d.mass = mass;
  return d;
}

ColliderDesc circleOf(float radius) {
  ColliderDesc d;
  d.shape = ColliderShape::Circle;
  d.radius = radius;
  return d;
}

// Leaves the shape at its default, so the cases below rely on that being a box.
ColliderDesc boxOf(Vec2 size) {
  ColliderDesc d;
  d.size = size;
  return d;
}

// One field is wrong per row, so the message can only name that one: FlatBox has a good x of 1 and
// a bad y of -2, hence size.y. A static body's mass is checked too, although it has no effect on
// motion. NaNGravity throws from the constructor of a second world, leaving the one passed in
// alone.
INSTANTIATE_TEST_SUITE_P(
    Physics, RejectsBadInput,
    ::testing::Values(
        BadInput{"ZeroDynamicMass",
                 [](PhysicsWorld& w, BodyId) { w.createBody(withMass(BodyType::Dynamic, 0), 9); },
                 "createBody: mass"},
        BadInput{"NegativeStaticMass",
                 [](PhysicsWorld& w, BodyId) { w.createBody(withMass(BodyType::Static, -1), 9); },
                 "createBody: mass"},
        BadInput{"NaNPosition",
                 [](PhysicsWorld& w, BodyId) {
                   BodyDesc d;
                   d.position = {kNaN, 0};
                   w.createBody(d, 9);
                 },
                 "createBody: position"},
        BadInput{"NegativeDrag",
                 [](PhysicsWorld& w, BodyId) {
                   BodyDesc d;
                   d.linearDrag = -1;
                   w.createBody(d, 9);
                 },
                 "createBody: linearDrag"},
        BadInput{"UnknownBodyType",
                 [](PhysicsWorld& w, BodyId) {
                   BodyDesc d;
                   d.type = static_cast<BodyType>(7);
                   w.createBody(d, 9);
                 },
                 "createBody: type"},
        BadInput{"ZeroRadius",
                 [](PhysicsWorld& w, BodyId b) { w.addCollider(b, circleOf(0)); },
                 "addCollider: radius"},
        BadInput{"FlatBox",
                 [](PhysicsWorld& w, BodyId b) { w.addCollider(b, boxOf({1, -2})); },
                 "addCollider: size.y"},
        BadInput{"NegativeBounciness",
                 [](PhysicsWorld& w, BodyId b) {
                   ColliderDesc d;
                   d.bounciness = -0.5f;
                   w.addCollider(b, d);
                 },
                 "addCollider: bounciness"},
        BadInput{"InfiniteForce",
                 [](PhysicsWorld& w, BodyId b) { w.addForce(b, {kInf, 0}); },
                 "addForce: force"},
        BadInput{"NaNVelocity",
                 [](PhysicsWorld& w, BodyId b) { w.setVelocity(b, {0, kNaN}); },
                 "setVelocity: velocity"},
        BadInput{"NaNAngle",
                 [](PhysicsWorld& w, BodyId b) { w.setTransform(b, {0, 0}, kNaN); },
                 "setTransform: angleDegrees"},
        BadInput{"NegativeStep", [](PhysicsWorld& w, BodyId) { w.step(-0.02f); }, "step: dt"},
        BadInput{"NaNGravity",
                 [](PhysicsWorld&, BodyId) { PhysicsWorld broken({0, kNaN}); },
                 "PhysicsWorld: gravity"}),
    caseName<BadInput>);

// A small pile with forces and a trigger, as a stage might be.
struct Outcome {
  // x, y and angle for each ball in creation order: 24 balls give 72 numbers.
  std::vector<float> numbers;
  std::vector<ContactEvent> events;
};

// Builds everything anew on each call, so two calls share no state and any difference between them
// comes from the simulation itself.
Outcome playPile() {
  PhysicsWorld world;
  addStaticBox(world, 100, {0.0f, -0.5f}, {8.0f, 1.0f});
  // Spans y from 0.5 to 1.5 above a floor whose top is at 0, so balls cross its edges as they fall
  // and are thrown up.
  addStaticBox(world, 101, {0.0f, 1.0f}, {8.0f, 1.0f}, triggerDesc());
  std::vector<BodyId> bodies;
  BodyDesc spinning;
  spinning.fixedRotation = false;
  for (int i = 0; i < 24; ++i) {
    const float column = static_cast<float>(i % 8);
    const float row = static_cast<float>(i / 8);
    // Neighbours in a row are 0.45 apart but 0.5 wide, so they start overlapping and push each
    // other aside. Ball 23 is column 7, row 2, at (1.15, 1.7).
    const Vec2 at{-2.0f + 0.45f * column, 0.5f + 0.6f * row};
    bodies.push_back(addBall(world, 200 + static_cast<std::uint64_t>(i), at, 0.25f, spinning).body);
  }
  Outcome out;
  for (int s = 0; s < 150; ++s) {
    // One ball is pushed per step, in turn: over 150 steps the first six get seven pushes and the
    // others six.
    world.addForce(bodies[static_cast<std::size_t>(s) % bodies.size()], {30.0f, 60.0f});
    world.step(kStep);
    for (const ContactEvent& e : world.takeEvents()) out.events.push_back(e);
  }
  for (BodyId b : bodies) {
    out.numbers.push_back(world.position(b).x);
    out.numbers.push_back(world.position(b).y);
    out.numbers.push_back(world.angleDegrees(b));
  }
  return out;
}

TEST(Robustness, SameInputsGiveTheSameResults) {
  const Outcome first = playPile();
  const Outcome second = playPile();
  ASSERT_GT(first.events.size(), 24u);  // a lively pile, not a quiet one
  // Compared without a tolerance, and the events in order as well: a tiny drift or a changed
  // contact order counts as a failure.
  EXPECT_EQ(first.numbers, second.numbers);
  EXPECT_EQ(first.events, second.events);
}

class Rotation : public ::testing::TestWithParam<bool> {};

// A ball strikes a resting box off its centre: only a box free to rotate turns.
TEST_P(Rotation, FollowsFixedRotation) {
  const bool fixed = GetParam();
  PhysicsWorld world(kNoGravity);
  BodyDesc boxDesc;
  boxDesc.fixedRotation = fixed;
  boxDesc.mass = 2.0f;
  const BodyId box = world.createBody(boxDesc, 1);
  world.addCollider(box, boxOf({2.0f, 2.0f}));
  BodyDesc thrown;
  thrown.velocity = {10.0f, 0.0f};
  // Aimed 0.8 above the box's centre, inside its half height of 1, so the hit pushes and turns it.
  // The gap of 1.75 at speed 10 closes in about 9 of the 40 steps.
  addBall(world, 2, {-3.0f, 0.8f}, 0.25f, thrown);

  run(world, 40);
  EXPECT_EQ(world.mass(box), 2.0f);
  EXPECT_GT(world.velocity(box).x, 0.5f);  // the hit landed either way
  if (fixed) {
    EXPECT_EQ(world.angleDegrees(box), 0.0f);
  } else {
    // The sign is left open, because only the amount of turning matters.
    EXPECT_GT(std::abs(world.angleDegrees(box)), 5.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Physics, Rotation, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? "Fixed" : "Free";
                         });

}  // namespace
}  // namespace kip
