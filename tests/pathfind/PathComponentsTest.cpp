// The grid holder, the seeker and the agent driven through the engine: a small arena scene with
// one platform, its grid object switched off until the test turns it on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/pathfind/PathAgent.h"
#include "platform/pathfind/PathGrid.h"
#include "platform/pathfind/PathSeeker.h"
#include "tests/support/EngineTestKit.h"

namespace {

// Notes, in its own per-frame step, whether the seeker's answer had already come.
class Probe : public kip::Component {
 public:
  // Adds one entry per frame, so an index into sawAnswer is a count of frames since the probe
  // started.
  void update() override { sawAnswer.push_back(*answered); }
  // Points at a flag owned by the test. It must be set before the probe's first frame, as update()
  // reads through it unchecked.
  const bool* answered = nullptr;
  std::vector<bool> sawAnswer;
};

// The numbers set the order of steps within a frame, lowest first. The seeker at -1000 has to come
// before the Probe at 0 for an answer to be there when the probe looks.
kip::ComponentRegistry registry() {
  kip::ComponentRegistry r;
  r.add<kip::PathSeeker>("PathSeeker", -1000);
  r.add<kip::PathGrid>("PathGrid", -950);
  r.add<kip::PathAgent>("PathAgent", -900);
  r.add<Probe>("Probe", 0);
  return r;
}

// The floor's top is at y -3 and the ceiling's underside at 3. The ledge covers x -3 to 3 and y
// -0.2 to 0.2, which leaves a gap 2 wide at either end of the grid. Gravity is zero, so the
// dynamic crate stays where it is placed.
const char* kArena = R"({"name": "Arena", "gravity": [0, 0], "objects": [
  {"name": "Floor", "position": [0, -3.5, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [10, 1]}]},
  {"name": "Ceiling", "position": [0, 3.5, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [10, 1]}]},
  {"name": "Ledge", "tag": "Platform", "position": [0, 0, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [6, 0.4]}]},
  {"name": "Zone", "position": [-3.5, -2, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [2, 2], "trigger": true}]},
  {"name": "Crate", "position": [3.5, -2, 0], "body": {"type": "dynamic"}, "colliders": [{"shape": "box", "size": [1, 1]}]},
  {"name": "Grid", "active": false, "components": [{"type": "PathGrid", "fields":
    {"min": [-5, -3], "max": [5, 3], "cellSize": 0.25, "clearance": 0.3}}]},
  {"name": "Asker", "position": [0.5, -1.5, 0], "components": [{"type": "PathSeeker"}]}
]})";

class PathScene : public ::testing::Test {
 protected:
  void SetUp() override { h.loadScene(kArena); }
  kip::PathSeeker& seeker() { return *h.engine.findByName("Asker")->getComponent<kip::PathSeeker>(); }
  // The frame after switching on lets the grid get ready before a test asks for a path or reads
  // grid().
  void gridOn() {
    h.engine.findByName("Grid")->setActive(true);
    h.runFrames(1);
  }
  // Asks the seeker and runs one frame; the delivered path.
  kip::Path ask(kip::Vec3 from, kip::Vec3 to) {
    kip::Path got;
    // A marker no real answer would hold. If the callback never ran, it would still be there and
    // the check for an empty path would fail.
    got.waypoints = {{99, 99, 99}};
    // The callback writes to a local by reference, so the answer has to arrive within the one
    // frame run below.
    seeker().startPath(from, to, [&got](const kip::Path& p) { got = p; });
    h.runFrames(1);
    return got;
  }
  kiptest::EngineHarness h{registry()};
};

// A request without a grid is still answered, with an error and no waypoints, so a caller is not
// left waiting.
TEST_F(PathScene, NoPathBeforeTheGridIsOnThenPathsRoundThePlatform) {
  const kip::Path before = ask({0.5f, -1.5f, 0}, {0.5f, 1.5f, 0});
  EXPECT_TRUE(before.error);
  EXPECT_TRUE(before.waypoints.empty());

  gridOn();
  const kip::Path after = ask({0.5f, -1.5f, 0}, {0.5f, 1.5f, 0});
  ASSERT_FALSE(after.error);
  bool pastAnEnd = false;
  // The straight line at x 0.5 would cross the ledge, so a valid path needs a waypoint beyond x 3
  // or -3. Either end will do.
  for (const auto& w : after.waypoints) pastAnEnd = pastAnEnd || std::fabs(w.x) > 3.0f;
  EXPECT_TRUE(pastAnEnd);
}

TEST_F(PathScene, GridTakesSolidStaticCollidersOnly) {
  gridOn();
  const kip::NavGrid* grid = kip::PathGrid::find(h.engine)->grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->walkable(grid->cellOf({1, 0.1f})));   // the ledge
  EXPECT_TRUE(grid->walkable(grid->cellOf({-3.5f, -2})));  // a trigger zone is open air
  EXPECT_TRUE(grid->walkable(grid->cellOf({3.5f, -2})));   // so is a body that moves
  // The floor's top is at -3, so this point is 0.1 above it, less than the grid's clearance of
  // 0.3.
  EXPECT_FALSE(grid->walkable(grid->cellOf({0, -2.9f})));  // within the clearance of the floor
}

TEST_F(PathScene, AnswerComesAtTheStartOfTheNextFramesSteps) {
  gridOn();
  kip::Object* probeObject = h.engine.createObject("ProbeObject");
  auto* probe = h.engine.addComponent<Probe>(*probeObject, "Probe");
  bool answered = false;
  probe->answered = &answered;
  // This frame records entry 0, before anything was asked, so the frame that follows the request
  // is entry 1.
  h.runFrames(1);  // the probe starts

  seeker().startPath({-4, -2, 0}, {4, 2, 0}, [&answered](const kip::Path&) { answered = true; });
  EXPECT_FALSE(seeker().isDone());
  EXPECT_FALSE(answered);  // never inside the request
  h.runFrames(1);
  EXPECT_TRUE(seeker().isDone());
  ASSERT_EQ(probe->sawAnswer.size(), 2u);
  EXPECT_TRUE(probe->sawAnswer[1]);  // already there when the game's own steps ran
}

// A replaced request is dropped for good: its callback is not called, not even with an error.
TEST_F(PathScene, NewRequestReplacesAWaitingOneAndCallbacksMayAskAgain) {
  gridOn();
  int first = 0, second = 0, third = 0;
  seeker().startPath({-4, -2, 0}, {4, 2, 0}, [&](const kip::Path&) { ++first; });
  seeker().startPath({-4, -2, 0}, {4, -2, 0}, [&](const kip::Path&) {
    ++second;
    seeker().startPath({-4, 2, 0}, {4, 2, 0}, [&](const kip::Path&) { ++third; });
  });
  h.runFrames(1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(third, 0);  // the request made from the callback waits for the next frame
  h.runFrames(1);
  EXPECT_EQ(third, 1);
  // Extra frames to show that neither answer is delivered a second time.
  h.runFrames(3);
  EXPECT_EQ(second + third, 2);
}

TEST_F(PathScene, AgentWalksRoundThePlatformToItsTarget) {
  gridOn();
  // The radius of 0.25 is under the grid's clearance of 0.3, so a path along the grid leaves the
  // walker room at the ledge.
  h.addTemplate("t_walker", R"({"name": "Walker", "body": {"type": "kinematic"},
    "colliders": [{"shape": "circle", "radius": 0.25}],
    "components": [{"type": "PathSeeker"}, {"type": "PathAgent", "fields":
      {"maxSpeed": 2, "targetTag": "Goal", "endReachedDistance": 0.02}}]})");
  h.addTemplate("t_goal", R"({"name": "Goal", "tag": "Goal"})");
  h.engine.instantiate("t_goal", kip::Vec3{0.5f, 1.5f, 0});
  kip::Object* walker = h.engine.instantiate("t_walker", kip::Vec3{0.5f, -1.5f, 0});
  auto* agent = walker->getComponent<kip::PathAgent>();
  float maxSeen = 0;
  // At 60 frames a second this is 8 s, enough for 16 units at speed 2, while the way round the
  // ledge's end is about 7.
  for (int i = 0; i < 60 * 8; ++i) {
    h.runFrames(1);
    const kip::Vec3 p = walker->position();
    // Tested on every frame, because a walker that cut through the ledge could still finish at the
    // goal.
    ASSERT_FALSE(std::fabs(p.x) < 3.0f && std::fabs(p.y) < 0.2f) << "through the ledge at " << p.x;
    maxSeen = std::max(maxSeen, agent->desiredVelocity().length());
  }
  EXPECT_NEAR(walker->position().x, 0.5f, 0.05f);
  EXPECT_NEAR(walker->position().y, 1.5f, 0.05f);
  // As this is the highest speed of the whole walk, it shows both that full speed was reached and
  // that it was not exceeded.
  EXPECT_NEAR(maxSeen, 2.0f, 1e-3f);
  EXPECT_LT(agent->desiredVelocity().length(), 1e-3f);  // arrived: it wants to go nowhere
}

TEST_F(PathScene, AgentThatMayNotMoveStaysPut) {
  gridOn();
  h.addTemplate("t_walker", R"({"name": "Walker", "body": {"type": "kinematic"},
    "components": [{"type": "PathSeeker"}, {"type": "PathAgent", "fields": {"maxSpeed": 2, "targetTag": "Goal"}}]})");
  h.addTemplate("t_goal", R"({"name": "Goal", "tag": "Goal"})");
  h.engine.instantiate("t_goal", kip::Vec3{-4, 2, 0});
  kip::Object* walker = h.engine.instantiate("t_walker", kip::Vec3{4, -2, 0});
  auto* agent = walker->getComponent<kip::PathAgent>();
  h.runFrames(30);
  // Shows the agent was under way at nearly full speed; otherwise staying put below would prove
  // nothing.
  ASSERT_GT(agent->desiredVelocity().length(), 1.9f);
  agent->canMove = false;
  const kip::Vec3 held = walker->position();
  h.runFrames(60);
  // Exact equality on purpose: the agent must not coast for even one frame after canMove goes off.
  EXPECT_EQ(walker->position(), held);
  EXPECT_EQ(agent->desiredVelocity().length(), 0.0f);
  agent->canMove = true;
  h.runFrames(30);
  // Half a second at speed 2 covers 1 unit, so 0.9 leaves a little room for setting off again.
  EXPECT_GT((walker->position() - held).xy().length(), 0.9f);
}

}  // namespace
