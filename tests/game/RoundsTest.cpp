// Later rounds play the same stages harder: every enemy kind moves faster, and the spawners',
// the coin's and the ball's waits are shorter. The first round keeps the designed numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/enemies/EnemyAI.h"
#include "game/enemies/Enemy0_Ctrl.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/enemies/Enmy2Ctrl.h"
#include "game/flow/AppManager.h"
#include "platform/pathfind/PathAgent.h"
#include "tests/game/PickupTestKit.h"

namespace {

using nlohmann::json;
using pickuptest::field;
using playertest::GameHarness;

constexpr double kFrame = 1.0 / 60.0;

struct RoundCase {
  int cleared;  // rounds cleared before this stage
  float speed;  // what enemy speeds are multiplied by
  float time;   // what waits are multiplied by
};
// The rounds as docs/stages.md gives them to the level designers, read from its table ("| 1 (round
// 2) | 1.3 | 0.75 |", the last row "2 or more"), with one round far past the last row added: the
// game must play what the designers were told, not what a copy of the code's table says.
std::vector<RoundCase> documentedRounds() {
  std::ifstream in(std::string(KIP_SOURCE_DIR) + "/docs/stages.md");
  std::vector<RoundCase> rounds;
  for (std::string line; std::getline(in, line);) {
    RoundCase c{};
    char more[16] = {};
    if (std::sscanf(line.c_str(), " | %d (round %*d) | %f | %f |", &c.cleared, &c.speed, &c.time) == 3 ||
        std::sscanf(line.c_str(), " | %d or %15s | %f | %f |", &c.cleared, more, &c.speed, &c.time) == 4)
      rounds.push_back(c);
  }
  if (rounds.size() < 3) throw std::runtime_error("docs/stages.md has no table of rounds");
  RoundCase far = rounds.back();
  far.cleared += 3;
  rounds.push_back(far);
  return rounds;
}
const std::vector<RoundCase> kRounds = documentedRounds();

// The settings of a component on a shipped enemy template, as the designers wrote them.
json templateFields(const std::string& tpl, const std::string& type) {
  std::ifstream in(std::string(KIP_SOURCE_DIR) + "/assets/templates/" + tpl + ".json");
  const json t = json::parse(in);
  for (const auto& c : t["components"])
    if (c["type"] == type) return c.value("fields", json::object());
  throw std::runtime_error(tpl + " has no " + type);
}

// An open arena with a path grid already on and the player at its left.
const char* kArena = R"({"name": "Arena", "gravity": [0, 0], "fixedStep": 0.02, "objects": [
  {"name": "Grid", "components": [{"type": "PathGrid", "fields": {"min": [-8, -4], "max": [8, 4], "cellSize": 0.25, "clearance": 0.3}}]},
  {"name": "Kip", "tag": "Player", "position": [-6, 0, 0]},
  {"name": "Bomb", "tag": "Bomb"}
]})";

TEST(Rounds, EveryEnemyKindMovesFasterInLaterRoundsAndAsDesignedInTheFirst) {
  const json homer = templateFields("Prf_EnmyHomer", "Enemy0_Ctrl");
  const json seeker = templateFields("Prf_EnmySeeker", "EnemyAI");
  const json bouncer = templateFields("Prf_EnmyBouncer", "Enmy2Ctrl");
  const float walkerTop = templateFields("Prf_EnmyWalker", "PathAgent")["maxSpeed"];
  // Rounds 1, 2 and "2 or more" from the table, and one far past it.
  ASSERT_EQ(kRounds.size(), 4u);
  EXPECT_EQ(kRounds[2].cleared, 2);
  EXPECT_EQ(kRounds[3].cleared, 5);
  for (const RoundCase& c : kRounds) {
    SCOPED_TRACE(c.cleared);
    GameHarness h;
    h.loadScene(kArena);
    AppManager::clrRnds = c.cleared;
    kip::Object* h0 = h.engine.instantiate("Prf_EnmyHomer", kip::Vec3{4, 0, 0});
    kip::Object* s0 = h.engine.instantiate("Prf_EnmySeeker", kip::Vec3{4, 2, 0});
    kip::Object* b0 = h.engine.instantiate("Prf_EnmyBouncer", kip::Vec3{0, 2, 0});
    std::vector<kip::Object*> walkers;
    for (int i = 0; i < 8; ++i) walkers.push_back(h.engine.instantiate("Prf_EnmyWalker", kip::Vec3{4, -2, 0}));
    h.runFrames(2, kFrame);  // the creation steps and the walkers' spread, 0.01 s after birth

    EXPECT_FLOAT_EQ(field<float>(*h0->getComponent<Enemy0_Ctrl>(), "mveSpd"), homer["mveSpd"].get<float>() * c.speed);
    EXPECT_FLOAT_EQ(field<float>(*s0->getComponent<EnemyAI>(), "spd"), seeker["spd"].get<float>() * c.speed);
    Enmy2Ctrl& b = *b0->getComponent<Enmy2Ctrl>();
    for (const char* f : {"nmlSpd", "bigSpd", "kckSpd", "mxVelty", "mnVelty"})
      EXPECT_FLOAT_EQ(field<float>(b, f), bouncer[f].get<float>() * c.speed) << f;
    for (kip::Object* w : walkers) {
      const float top = w->getComponent<kip::PathAgent>()->maxSpeed;
      EXPECT_GE(top, walkerTop * c.speed - 0.05f - 1e-5f);
      EXPECT_LE(top, walkerTop * c.speed + 0.05f + 1e-5f);
    }

    // The homing mover covers its quicker speed in a second of play, straight at the player.
    const float x0 = h0->position().x;
    h.runFrames(60, kFrame);
    EXPECT_NEAR(x0 - h0->position().x, homer["mveSpd"].get<float>() * c.speed, 0.01f);
  }
}

// A stage's spawners with their waits made exact: an enemy slot at 8 s, the list filling every
// 4 s, the first coin at 12 s and the next 20 s later. The ball has a scene of its own, since the
// list spawner keeps its count of enemies and the ball waits on that count.
json timedStage() {
  const json enemyMan = {{"Enmy0", "e"},     {"Posit0", "P"},   {"SpnTme0", 8},
                         {"SpnTme1", 9999}, {"SpnTme2", 9999}, {"Exploi_EnmyApp", "warn"},
                         {"Effec_EnmyApp", "burst"}};
  json listFields = {{"EnmyAmnt", 3}, {"Exploi_EnmyApp", "warn"}, {"Effec_EnmyApp", "burst"}};
  for (int k = 0; k < 8; ++k) {
    listFields["Enmy" + std::to_string(k)] = "f";
    listFields["Posit" + std::to_string(k)] = "P";
  }
  const json coin = {{"Prf_BnsObj", "Prf_BnsObj"}, {"spnPosit0", "P"}, {"spnPosit1", "P"}, {"FX_BnsApp", "fx"},
                     {"fstTmMin", 12},           {"fstTmMax", 12},  {"nxtTmMin", 20},  {"nxtTmMax", 20}};
  return pickuptest::scene(
      json::array({{{"name", "P"}, {"position", {0, 3, 3}}},
                   {{"name", "Slots"}, {"components", json::array({{{"type", "EnemyMan"}, {"fields", enemyMan}}})}},
                   {{"name", "List"}, {"components", json::array({{{"type", "EnmyManageNew"}, {"fields", listFields}}})}},
                   {{"name", "Coins"}, {"components", json::array({{{"type", "BnsSpnManager"}, {"fields", coin}}})}}}),
      0);
}

// The first ball after 10 s, the next 30 s later.
json ballStage() {
  const json ball = {{"Prf_PwrObj", "ball"}, {"spnPosi", "P"}, {"Spd", 0},
                     {"fstTmMin", 10},       {"fstTmMax", 10}, {"nxtTmMin", 30}, {"nxtTmMax", 30}};
  return pickuptest::scene(
      json::array({{{"name", "P"}, {"position", {0, 3, 3}}},
                   {{"name", "Balls"}, {"components", json::array({{{"type", "PowerSpnManager"}, {"fields", ball}}})}}}),
      0);
}

std::vector<double> timesOf(const std::vector<json>& events) {
  std::vector<double> t;
  for (const auto& e : events) t.push_back(e["t"].get<double>());
  return t;
}

TEST(Rounds, SpawnerCoinAndBallWaitsShrinkInLaterRoundsAndStayAsDesignedInTheFirst) {
  for (const RoundCase& c : kRounds) {
    SCOPED_TRACE(c.cleared);
    GameHarness h;
    h.addMarkers({"warn", "burst", "fx"});
    h.addTemplate("e", R"({"name": "SlotEnemy", "tag": "Enmy"})");
    h.addTemplate("f", R"({"name": "ListEnemy", "tag": "Enmy"})");
    AppManager::clrRnds = c.cleared;
    AppManager::inPly = true;
    h.loadScene(timedStage().dump());
    h.runUntil(40.0, kFrame);

    // The slot's enemy comes 2.05 s after the slot fires: the warning itself is not shortened.
    const auto slot = timesOf(h.created("e"));
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_NEAR(slot[0], 8.0 * c.time + 2.05, 0.05);

    // (With entries closer than the 3.8 s chain, one more is drawn before the count is reached.)
    const auto list = timesOf(h.created("f"));
    ASSERT_GE(list.size(), 3u);
    EXPECT_NEAR(list[0], 3.8, 0.05);
    EXPECT_NEAR(list[1] - list[0], 4.0 * c.time, 0.05);

    const auto fx = timesOf(h.created("fx"));
    ASSERT_GE(fx.size(), 2u);
    EXPECT_NEAR(fx[0], 12.0 * c.time, 0.05);
    EXPECT_NEAR(fx[1] - fx[0], 20.0 * c.time, 0.05);

    GameHarness b;
    b.addMarkers({"ball"});
    AppManager::clrRnds = c.cleared;
    AppManager::inPly = true;
    EnmyManageNew::currEnmySpnd = 2;
    b.loadScene(ballStage().dump());
    b.runUntil(60.0, kFrame);
    const auto balls = timesOf(b.created("ball"));
    ASSERT_GE(balls.size(), 2u);
    EXPECT_NEAR(balls[0], 10.0 * c.time, 0.05);
    EXPECT_NEAR(balls[1] - balls[0], 30.0 * c.time, 0.05);
  }
}

// A coin nobody takes is gone sooner in later rounds, shrunk first, and never lingers.
TEST(Rounds, AnUntakenCoinLeavesSoonerInLaterRounds) {
  for (const RoundCase& c : kRounds) {
    SCOPED_TRACE(c.cleared);
    GameHarness h;
    h.loadScene(pickuptest::scene(json::array({{{"name", "Anchor"}}}), 0).dump());
    AppManager::clrRnds = c.cleared;
    kip::Object* coin = h.engine.instantiate("Prf_BnsObj", kip::Vec3{0, 0, 75});
    const kip::ObjectRef ref = coin->ref();
    const double stay = 13.0 * c.time;
    h.runUntil(stay - 0.15, kFrame);
    ASSERT_TRUE(ref);
    EXPECT_FLOAT_EQ(coin->localScale().x, 1.0f) << "whole until the last tenth of a second";
    h.runUntil(stay + 0.05, kFrame);
    EXPECT_FALSE(ref) << "gone " << stay << " s after it came";
  }
}

// The whole path on a shipped stage: Stage1 opened as the last stage's clear opens it (the round
// asked for, lives left) counts the round and brings its first scheduled enemy sooner; opened to
// start a game, it keeps its designed time. Slot 0 of Stage1 is a slow walker at EnmySpawn0, 30 s
// of play in; play begins 3 s after the load and the enemy follows its slot by 2.05 s. The walkers
// that the list brings at once (one, and one more in a later round, whose entries come faster
// than they appear) would catch an idle Kip first and start the schedule over, so they are taken
// off the stage as soon as they come, and so is the ball that two of them bring, whose power
// mode would hold the schedule's clock.
TEST(Rounds, Stage1ReachedFromTheLastStageBringsItsScheduleSooner) {
  struct Case {
    bool fromLastStage;
    int rounds;
    double walkerAt;
    int lives;
    std::size_t listed;  // walkers from the list
  } cases[] = {{false, 0, 3 + 30 + 2.05, 4, 1}, {true, 1, 3 + 30 * 0.75 + 2.05, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromLastStage);
    GameHarness h;
    AppManager::nxtRnd = c.fromLastStage;
    AppManager::lfeCnt = 2;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    const std::size_t listed = c.listed;
    while (h.engine.time() < 37.0) {
      h.runUntil(h.engine.time() + 0.25, kFrame);
      if (h.created("Prf_EnmyWalkerSlow").size() <= listed)
        for (const char* tag : {"Enmy", "Power"})
          for (const kip::ObjectRef& e : h.engine.findAllWithTag(tag)) h.engine.destroy(e.get());
    }
    EXPECT_EQ(AppManager::clrRnds, c.rounds);
    EXPECT_EQ(AppManager::lfeCnt, c.lives) << "Kip died before the schedule came";
    const kip::Vec3 point = h.object("EnmySpawn0").position();
    std::vector<double> atPoint;
    const auto walkers = h.created("Prf_EnmyWalkerSlow");
    ASSERT_GT(walkers.size(), listed);
    for (std::size_t i = listed; i < walkers.size(); ++i)
      if ((playertest::positionOf(walkers[i]) - point).xy().length() < 1e-4f) atPoint.push_back(walkers[i]["t"].get<double>());
    ASSERT_FALSE(atPoint.empty());
    EXPECT_NEAR(atPoint[0], c.walkerAt, 0.05);
  }
}

}  // namespace
