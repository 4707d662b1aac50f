// The enemy movers and the bouncing enemy through the engine. Frames of one physics step each
// (0.02 s), so a force added in one frame shows in the velocity of the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "game/enemies/EnemyAI.h"
#include "game/enemies/Enemy0_Ctrl.h"
#include "game/enemies/Enmy1_Ctrl.h"
#include "game/enemies/Enmy2Ctrl.h"
#include "game/enemies/SpedCtrl.h"
#include "game/flow/AppManager.h"
#include "platform/pathfind/PathAgent.h"
#include "platform/random/Random.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::kStep;

// An arena 12 x 8 with one ledge across the middle and the path grid already on.
const char* kArena = R"({"name": "Arena", "gravity": [0, 0], "objects": [
  {"name": "Floor", "tag": "BorderBtm", "position": [0, -4.5, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [12, 1]}]},
  {"name": "Ceiling", "tag": "BorderTp", "position": [0, 4.5, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [12, 1]}]},
  {"name": "Left", "tag": "BorderLft", "position": [-6.5, 0, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [1, 10]}]},
  {"name": "Right", "tag": "BorderRgt", "position": [6.5, 0, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [1, 10]}]},
  {"name": "Ledge", "tag": "Platform", "position": [0, 0, 0], "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [6, 0.3]}]},
  {"name": "Grid", "components": [{"type": "PathGrid", "fields": {"min": [-6, -4], "max": [6, 4], "cellSize": 0.25, "clearance": 0.3}}]},
  {"name": "Bomb", "tag": "Bomb"}
]})";

class MoverHarness : public playertest::GameHarness {
 public:
  MoverHarness() {
    loadScene(kArena);
    addTemplate("player", R"({"name": "Kip", "tag": "Player"})");
  }
  kip::Object* spawn(const std::string& tpl, kip::Vec3 at) { return engine.instantiate(tpl, at); }
  void frames(int n) { runFrames(n, kStep); }
};

template <typename T>
T stateOf(kip::Component& c, const char* field) {
  return *std::get<T*>(c.table().field(field)->pointer);
}

// ---------------------------------------------------------------- homing mover

TEST(Enemy0Ctrl, HeadsForWhereItLastSawThePlayerAndLooksAgainEveryTwoSeconds) {
  struct Case {
    float lookIntvl;
    double firstLookAfter;
  } cases[] = {{0, 2.0}, {1.5f, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookIntvl);
    MoverHarness h;
    h.addTemplate("homer", R"({"name": "Homer", "tag": "Enmy", "components": [{"type": "Enemy0_Ctrl",
        "fields": {"mveSpd": 1, "LookIntvl": )" + std::to_string(c.lookIntvl) + "}}]}");
    kip::Object* player = h.spawn("player", {3, 0, 0});
    kip::Object* homer = h.spawn("homer", {-3, 0, 5});
    h.frames(1);
    EXPECT_EQ(homer->position().z, 0.0f) << "on z 0 from its first frame";
    player->setPosition({-3, 3, 0});  // the player moves; the homer still heads for the old point
    const int before = static_cast<int>(std::lround(c.firstLookAfter / kStep)) - 2;
    h.frames(before);
    EXPECT_NEAR(homer->position().y, 0.0f, 1e-4);
    EXPECT_GT(homer->position().x, -3.0f);
    h.frames(3);  // the look: from here on it climbs towards the player's new place
    const float y0 = homer->position().y;
    h.frames(10);
    EXPECT_GT(homer->position().y, y0 + 0.1f);
  }
}

TEST(Enemy0Ctrl, StopsOnTheTargetPointUntilTheNextLook) {
  MoverHarness h;
  h.addTemplate("homer", R"({"name": "Homer", "tag": "Enmy", "components": [{"type": "Enemy0_Ctrl",
      "fields": {"mveSpd": 2, "LookIntvl": 0}}]})");
  kip::Object* player = h.spawn("player", {1, 1, 0});
  kip::Object* homer = h.spawn("homer", {0, 1, 0});
  h.frames(30);  // 0.6 s at 2 units a second covers the one unit
  EXPECT_EQ(homer->position(), (kip::Vec3{1, 1, 0}));
  player->setPosition({4, 1, 0});
  h.frames(60);  // up to 1.8 s: no look yet
  EXPECT_EQ(homer->position(), (kip::Vec3{1, 1, 0}));
  h.frames(15);
  EXPECT_GT(homer->position().x, 1.05f);
}

// ---------------------------------------------------------------- path follower

const char* kSeeker = R"({"name": "Seeker", "tag": "Enmy", "body": {"type": "dynamic", "gravityScale": 0, "mass": 1, "drag": 2},
    "colliders": [{"shape": "circle", "radius": 0.25}],
    "components": [{"type": "PathSeeker"}, {"type": "EnemyAI", "fields": {"spd": 200, "wyPntDis": 0.4}}]})";

TEST(EnemyAI, FollowsItsPathRoundTheLedgeAndLogsItEveryStep) {
  MoverHarness h;
  h.addTemplate("seeker", kSeeker);
  h.engine.log().setSink([&h](const std::string& line) { h.engine.trace().event("log", {{"text", line}}); });
  h.spawn("player", {0.5f, 2, 0});
  kip::Object* seeker = h.spawn("seeker", {0.5f, -2, 0});
  float closest = 99;
  for (int i = 0; i < 50 * 12; ++i) {
    h.frames(1);
    const kip::Vec3 p = seeker->position();
    ASSERT_FALSE(std::fabs(p.x) < 3.0f && std::fabs(p.y) < 0.15f) << "through the ledge";
    closest = std::min(closest, (p.xy() - kip::Vec2{0.5f, 2}).length());
  }
  EXPECT_LT(closest, 0.4f);
  const auto logs = h.events("log");
  ASSERT_EQ(logs.size(), 50u * 12u);  // one line per physics step
  EXPECT_EQ(logs[0]["text"], "null");  // the first path arrives a frame later
  EXPECT_EQ(logs[5]["text"].get<std::string>().rfind("Path(", 0), 0u);
}

TEST(EnemyAI, WithoutAPlayerAtBirthItNeverAsksAndNeverPushes) {
  MoverHarness h;
  h.addTemplate("seeker", kSeeker);
  kip::Object* seeker = h.spawn("seeker", {0, -2, 0});
  h.frames(5);
  h.spawn("player", {0, 2, 0});  // too late: the target is taken at birth
  h.frames(100);
  EXPECT_EQ(seeker->position(), (kip::Vec3{0, -2, 0}));
  EXPECT_EQ(h.engine.pendingCalls(), 0u);
}

TEST(EnemyAI, PassesOneWaypointPerStepThenStopsPushingAtTheEnd) {
  MoverHarness h;
  // Every waypoint counts as reached from anywhere: the index moves on by one each step.
  h.addTemplate("seeker", R"({"name": "Seeker", "tag": "Enmy", "body": {"type": "dynamic", "gravityScale": 0, "mass": 1},
      "components": [{"type": "PathSeeker"}, {"type": "EnemyAI", "fields": {"spd": 200, "wyPntDis": 100}}]})");
  h.spawn("player", {0.5f, 2, 0});
  kip::Object* seeker = h.spawn("seeker", {0.5f, -2, 0});
  auto* ai = seeker->getComponent<EnemyAI>();
  h.frames(1);  // creation and the first request
  h.frames(1);  // the path arrives in this frame's steps, after this frame's physics step
  ASSERT_EQ(stateOf<int>(*ai, "currwaypnt"), 0);
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) {
    h.frames(1);
    seen.push_back(stateOf<int>(*ai, "currwaypnt"));
  }
  ASSERT_GE(seen[0], 1);
  for (std::size_t i = 1; i < seen.size() && !stateOf<bool>(*ai, "reachedEndOfPath"); ++i) EXPECT_LE(seen[i] - seen[i - 1], 1);
  EXPECT_TRUE(stateOf<bool>(*ai, "reachedEndOfPath"));
  // At the end no force: the body coasts at the speed it had.
  const kip::Vec2 v = seeker->body()->velocity();
  h.frames(3);
  EXPECT_NEAR((seeker->body()->velocity() - v).length(), 0.0f, 1e-5);
}

// ---------------------------------------------------------------- agent-moved enemy

const char* kWalker = R"({"name": "Walker", "tag": "Enmy", "sprite": {"name": "enmy_walker_L"}, "body": {"type": "kinematic"},
    "components": [{"type": "PathSeeker"}, {"type": "PathAgent", "fields": {"maxSpeed": 1, "targetTag": "Player"}},
      {"type": "Enmy1_Ctrl", "fields": {"spr_L": "enmy_walker_L", "spr_R": "enmy_walker_R", "Eye_L": "EyeL", "Eye_R": "EyeR"}},
      {"type": "SpedCtrl"}],
    "children": [{"name": "EyeL"}, {"name": "EyeR"}]})";

kip::Object* child(kip::Object* o, const std::string& name) {
  for (kip::Object* c : o->children())
    if (c->name() == name) return c;
  return nullptr;
}

TEST(Enmy1Ctrl, FacesTheWayTheAgentWantsToGoAndLeftWhenStill) {
  MoverHarness h;
  h.addTemplate("walker", kWalker);
  kip::Object* player = h.spawn("player", {-4, -2, 0});
  kip::Object* walker = h.spawn("walker", {0, -2, 0});
  h.frames(10);
  EXPECT_EQ(walker->sprite()->name, "enmy_walker_L");  // heading left from the start: nothing changes
  EXPECT_TRUE(child(walker, "EyeL")->activeSelf());
  EXPECT_FALSE(child(walker, "EyeR")->activeSelf());
  player->setPosition({4, -2, 0});
  h.frames(40);
  EXPECT_EQ(walker->sprite()->name, "enmy_walker_R");
  EXPECT_FALSE(child(walker, "EyeL")->activeSelf());
  EXPECT_TRUE(child(walker, "EyeR")->activeSelf());
  walker->getComponent<kip::PathAgent>()->canMove = false;  // standing still counts as left
  h.frames(2);
  EXPECT_EQ(walker->sprite()->name, "enmy_walker_L");
  EXPECT_TRUE(child(walker, "EyeL")->activeSelf());
}

TEST(SpedCtrl, SpreadsTheTopSpeedAtBirthAndStopsForGoodAtAClearOrADeath) {
  enum Stop { Clear, Death };
  for (Stop stop : {Clear, Death}) {
    SCOPED_TRACE(stop == Clear ? "clear" : "death");
    MoverHarness h;
    h.addTemplate("walker", kWalker);
    // A bare stage manager serves the death, as on a stage.
    h.engine.addComponent(*h.engine.createObject("Manager"), "AppManager");
    AppManager::lfeCnt = 4;
    h.spawn("player", {-4, -2, 0});
    std::vector<kip::PathAgent*> agents;
    for (int i = 0; i < 12; ++i) agents.push_back(h.spawn("walker", {0, 3, 0})->getComponent<kip::PathAgent>());
    h.frames(2);
    float lo = 9, hi = 0;
    for (auto* a : agents) {
      lo = std::min(lo, a->maxSpeed);
      hi = std::max(hi, a->maxSpeed);
    }
    EXPECT_GE(lo, 0.95f);
    EXPECT_LE(hi, 1.05f);
    EXPECT_GT(hi - lo, 0.01f) << "each enemy its own speed";
    (stop == Clear ? AppManager::StgClr : AppManager::plyrDeth) = true;
    h.frames(1);
    EXPECT_FALSE(AppManager::plyrDeth);  // served by the stage manager in that same frame
    AppManager::StgClr = false;
    h.frames(5);
    for (auto* a : agents) EXPECT_EQ(a->maxSpeed, 0.0f);
  }
}

// ---------------------------------------------------------------- bouncing enemy

std::string bouncer(float nml, float big, float kck, float mx, float mn, float bounciness = 0) {
  return R"({"name": "Bouncer", "tag": "Enmy", "body": {"type": "dynamic", "gravityScale": 0, "mass": 1},
      "colliders": [{"shape": "circle", "radius": 0.25, "friction": 0, "bounciness": )" + std::to_string(bounciness) +
         R"(}], "components": [{"type": "Enmy2Ctrl", "fields": {"nmlSpd": )" + std::to_string(nml) +
         ", \"bigSpd\": " + std::to_string(big) + ", \"kckSpd\": " + std::to_string(kck) +
         ", \"mxVelty\": " + std::to_string(mx) + ", \"mnVelty\": " + std::to_string(mn) + "}}]}";
}

TEST(Enmy2Ctrl, LaunchGoesTheDrawnDiagonal) {
  const kip::Vec2 expected[4] = {{-0.25f, 1}, {0.25f, 1}, {-0.25f, -1}, {0.25f, -1}};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    MoverHarness h;
    std::uint64_t seed = 1;
    while (kip::Random(seed).range(0, 4) != r) ++seed;
    h.engine.random().reseed(seed);
    h.addTemplate("b", bouncer(100, 0, 0, 100, 0));
    kip::Object* b = h.spawn("b", {0, -2, 0});
    h.frames(2);
    const kip::Vec2 v = b->body()->velocity();
    // F * dt / m over one step.
    EXPECT_NEAR(v.x, expected[r].x * 100 * kStep, 1e-4);
    EXPECT_NEAR(v.y, expected[r].y * 100 * kStep, 1e-4);
  }
}

TEST(Enmy2Ctrl, SpeedStepHoldsTheSpeedBetweenItsBoundsAndKicksLevelFlight) {
  struct Case {
    kip::Vec2 v;
    float kick;
    kip::Vec2 after;  // one frame later
  } cases[] = {
      {{0.5f, 0}, 0, {2, 0}},                                  // raised to the lowest speed
      {{3, 4.0f}, 0, {3, 4}},                                  // within bounds: kept
      {{0, 0}, 0, {0, 0}},                                     // at rest: stays so
      {{3, 0}, 1, {3, 0}},                                     // level: no kick
      {{3, 0.2f}, 1, {3 * (1 + kStep), 0.2f * (1 + kStep)}},  // nearly level: kicked along itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v.x) + ", " + std::to_string(c.v.y));
    MoverHarness h;
    h.addTemplate("b", bouncer(0, 0, c.kick, 5, 2));
    kip::Object* b = h.spawn("b", {0, -2, 0});
    h.frames(1);
    b->body()->setVelocity(c.v);
    h.frames(2);  // the first frame's kick acts in the second frame's step
    EXPECT_NEAR(b->body()->velocity().x, c.after.x, 1e-3);
    EXPECT_NEAR(b->body()->velocity().y, c.after.y, 1e-3);
  }
  MoverHarness h;
  h.addTemplate("b", bouncer(0, 0, 0, 5, 2));
  kip::Object* b = h.spawn("b", {0, -2, 0});
  h.frames(1);
  b->body()->setVelocity({6, 8});
  h.frames(1);
  EXPECT_NEAR(b->body()->velocity().x, 3, 1e-3);  // cut to the highest speed, same direction
  EXPECT_NEAR(b->body()->velocity().y, 4, 1e-3);
}

TEST(Enmy2Ctrl, RightBorderAlwaysPushesLeftUntilTheStageIsCleared) {
  for (int run = 0; run < 6; ++run) {
    MoverHarness h;
    h.engine.random().reseed(100 + run);
    h.addTemplate("b", bouncer(0, 50, 0, 100, 0));
    kip::Object* b = h.spawn("b", {5.5f, -2, 0});
    h.frames(1);
    if (run == 5) AppManager::StgClr = true;
    h.frames(1);
    b->body()->setVelocity({4, 0});
    h.frames(10);
    if (run == 5) {
      EXPECT_NEAR(b->body()->velocity().x, 0.0f, 1e-4) << "after a clear a border adds nothing";
    } else {
      EXPECT_LT(b->body()->velocity().x, -0.5f) << "seed " << 100 + run;
    }
  }
}

TEST(Enmy2Ctrl, PlatformPushOnDrawZeroActsOnlyAfterAnUpwardRebound) {
  // Elastic rebounds off the ledge; the push (0, -2) x bigSpd takes 2 units a second off in a step.
  struct Case {
    const char* what;
    float startY, vy, vyAfter;
  } cases[] = {{"falling onto it, rebounding up: pushed down", 0.6f, -3, 1},
               {"rising into it, rebounding down: nothing", -0.6f, 3, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoverHarness h;
    std::uint64_t seed = 1;
    while (kip::Random(seed).range(0, 2) != 0) ++seed;
    h.engine.random().reseed(seed);
    h.addTemplate("b", bouncer(0, 50, 0, 100, 0, 1));
    kip::Object* b = h.spawn("b", {1, c.startY, 0});
    h.frames(1);
    b->body()->setVelocity({0, c.vy});
    h.frames(15);
    EXPECT_NEAR(b->body()->velocity().y, c.vyAfter, 0.05f);
  }
}

TEST(Enmy2Ctrl, StageBouncerKeepsItsSpeedInBoundsAcrossTheArena) {
  MoverHarness h;
  kip::Object* b = h.spawn("Prf_EnmyBouncer", {-3, 2, 0});
  auto* ctrl = b->getComponent<Enmy2Ctrl>();
  h.frames(5);
  float lo = 99, hi = 0;
  for (int i = 0; i < 50 * 30; ++i) {
    h.frames(1);
    const float s = b->body()->velocity().length();
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  // Measured after the physics step: a kick or a rebound can take it a little past its bounds.
  EXPECT_GE(lo, ctrl->mnVelty - 0.3f);
  EXPECT_LE(hi, ctrl->mxVelty + 0.3f);
  EXPECT_LT(std::fabs(b->position().x), 6.0f);
  EXPECT_LT(std::fabs(b->position().y), 4.0f);
}

}  // namespace
