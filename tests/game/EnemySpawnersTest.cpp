// Both enemy spawners driven through the engine: a scene of spawn points and one spawner, marker
// templates for the effects and the enemies, and the flags of the stage manager set by hand or
// served by a bare stage manager where the order of the two matters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AppManager.h"
#include "platform/random/Random.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using nlohmann::json;
constexpr double kFrame = 1.0 / 60.0;

kip::Vec3 pointOf(int k) { return {-7.0f + 2.0f * static_cast<float>(k), 3.0f - 0.5f * static_cast<float>(k), 4.0f}; }

std::string points() {
  std::string s;
  for (int k = 0; k < 8; ++k) {
    const kip::Vec3 p = pointOf(k);
    s += R"({"name": "P)" + std::to_string(k) + R"(", "position": [)" + std::to_string(p.x) + ", " +
         std::to_string(p.y) + ", " + std::to_string(p.z) + "]},\n";
  }
  return s;
}

// Slot k names template "e<k>" and point "P<k>"; `extra` adds fields.
std::string spawnerFields(const std::string& extra) {
  std::string s = R"("Exploi_EnmyApp": "warn", "Effec_EnmyApp": "burst")";
  for (int k = 0; k < 8; ++k)
    s += ", \"Enmy" + std::to_string(k) + "\": \"e" + std::to_string(k) + "\", \"Posit" + std::to_string(k) +
         "\": \"P" + std::to_string(k) + "\"";
  return extra.empty() ? s : s + ", " + extra;
}

// A bare stage manager: it brings the player in after 3 s and serves deaths and power balls.
const char* kManager = R"({"name": "Manager", "components": [{"type": "AppManager", "fields": {"Prf_PwrFce": "face"}}]},
  {"name": "Bomb", "tag": "Bomb"},)";

class SpawnerHarness : public playertest::GameHarness {
 public:
  SpawnerHarness() {
    addMarkers({"warn", "burst", "face"});
    for (int k = 0; k < 8; ++k)
      addTemplate("e" + std::to_string(k), R"({"name": "E)" + std::to_string(k) +
                                               R"(", "tag": "Enmy", "sprite": {"name": ""}, "body": {"type": "kinematic"}})");
  }
  void load(const std::string& type, const std::string& fields, bool withManager = false) {
    loadScene(R"({"name": "S", "objects": [)" + std::string(withManager ? kManager : "") + points() +
              R"({"name": "Spawner", "components": [{"type": ")" + type + R"(", "fields": {)" + spawnerFields(fields) +
              "}}]}]}");
  }
  std::vector<json> enemies() const {
    std::vector<json> found;
    for (auto& e : created())
      if (e["tag"] == "Enmy") found.push_back(e);
    return found;
  }
  // Time of the first frame whose end shows `flag` at `value`.
  double flagTime(const std::string& flag, const json& value, std::size_t nth = 0) const {
    for (auto& e : events("flag"))
      if (e["name"] == flag && e["value"] == value && nth-- == 0) return e["t"];
    return -1;
  }
};

void expectAt(const json& create, kip::Vec3 p, float dz = 0) {
  EXPECT_NEAR(create["pos"][0].get<float>(), p.x, 1e-4);
  EXPECT_NEAR(create["pos"][1].get<float>(), p.y, 1e-4);
  EXPECT_NEAR(create["pos"][2].get<float>(), p.z + dz, 1e-4);
}

// A seed whose first draw from 0..n-1 is `want`.
std::uint64_t seedDrawingFirst(int n, int want) {
  for (std::uint64_t s = 1;; ++s)
    if (kip::Random(s).range(0, n) == want) return s;
}

// ---------------------------------------------------------------- per-slot spawner

TEST(EnemyManChain, SlotAndReplacementAnnounceTheirEnemyOnTime) {
  struct Case {
    const char* what;
    bool replacement;
    double triggerToWarn;
  } cases[] = {{"slot", false, 0.25}, {"replacement", true, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SpawnerHarness h;
    AppManager::inPly = true;
    if (c.replacement) {
      EnemyMan::EnmyCntr = 1;
      h.load("EnemyMan", R"("SpnTme0": 100, "SpnTme1": 100, "SpnTme2": 100)");
      h.runFrames(1);
      EnemyMan::cnRespn = true;
    } else {
      h.load("EnemyMan", R"("SpnTme0": 0.5, "SpnTme1": 100, "SpnTme2": 100)");
    }
    h.runFrames(static_cast<int>(6 / kFrame));
    const double trigger = c.replacement ? h.flagTime("EnemyMan.EnmyReSpnCnt", 1) : 0.5;
    ASSERT_GE(trigger, 0);
    const auto warn = h.created("warn"), burst = h.created("burst"), enemy = h.enemies();
    ASSERT_EQ(warn.size(), 1u);
    ASSERT_EQ(burst.size(), 1u);
    ASSERT_EQ(enemy.size(), 1u);
    EXPECT_NEAR(warn[0]["t"].get<double>() - trigger, c.triggerToWarn, c.replacement ? 1e-3 : kFrame + 1e-3);
    EXPECT_NEAR(burst[0]["t"].get<double>() - warn[0]["t"].get<double>(), 1.5, 1e-3);
    EXPECT_NEAR(enemy[0]["t"].get<double>() - burst[0]["t"].get<double>(), 0.3, 1e-3);
    if (!c.replacement) {
      expectAt(warn[0], pointOf(0));
      expectAt(burst[0], pointOf(0), -1);  // one unit in front of the first effect
      expectAt(enemy[0], pointOf(0));
      EXPECT_EQ(enemy[0]["template"], "e0");
    }
  }
}

TEST(EnemyManChain, SlotsCloserThanTheChainShareTheLaterSlotsPair) {
  SpawnerHarness h;
  AppManager::inPly = true;
  h.load("EnemyMan", R"("SpnTme0": 1, "SpnTme1": 2, "SpnTme2": 100)");
  h.runFrames(static_cast<int>(6 / kFrame));
  const auto warn = h.created("warn"), burst = h.created("burst"), enemy = h.enemies();
  ASSERT_EQ(warn.size(), 2u);
  expectAt(warn[0], pointOf(0));  // the only thing made at the first slot's point
  expectAt(warn[1], pointOf(1));
  ASSERT_EQ(burst.size(), 2u);
  ASSERT_EQ(enemy.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    expectAt(burst[i], pointOf(1), -1);
    expectAt(enemy[i], pointOf(1));
    EXPECT_EQ(enemy[i]["template"], "e1");
  }
}

TEST(EnemyManSchedule, SlotAtZeroFiresBeforePlayOnlyItsWarningAndOnlyThreeSlotsHaveTimes) {
  SpawnerHarness h;
  // Slot 0 at 0 out of play; slots 3 to 7 have early times that nothing reads.
  h.load("EnemyMan", R"("SpnTme0": 0, "SpnTme1": 100, "SpnTme2": 100, "SpnTme3": 0.2, "SpnTme4": 0.2,
                       "SpnTme5": 0.2, "SpnTme6": 0.2, "SpnTme7": 0.2)");
  h.runFrames(static_cast<int>(2.5 / kFrame));
  ASSERT_EQ(h.created("warn").size(), 1u);
  expectAt(h.created("warn")[0], pointOf(0));
  EXPECT_NEAR(h.created("warn")[0]["t"].get<double>(), 0.25, 1e-3);
  AppManager::inPly = true;  // the player comes in later: the fired slot stays fired
  h.runFrames(static_cast<int>(5 / kFrame));
  EXPECT_EQ(h.created("warn").size(), 1u);
  EXPECT_TRUE(h.created("burst").empty());
  EXPECT_TRUE(h.enemies().empty());
}

TEST(EnemyManReplacement, DrawPastTheSevenEntriesWaitsForTheNextFrame) {
  SpawnerHarness h;
  h.engine.random().reseed(seedDrawingFirst(8, 7));
  AppManager::inPly = true;
  EnemyMan::EnmyCntr = 1;
  h.load("EnemyMan", R"("SpnTme0": 100, "SpnTme1": 100, "SpnTme2": 100)");
  h.runFrames(1);
  EnemyMan::cnRespn = true;
  h.runFrames(1);  // draws 7: nothing, and nothing is counted or forbidden
  EXPECT_EQ(EnemyMan::EnmyReSpnCnt, 0);
  EXPECT_TRUE(EnemyMan::cnRespn);
  h.runFrames(static_cast<int>(5 / kFrame));
  EXPECT_EQ(EnemyMan::EnmyReSpnCnt, 1);
  EXPECT_FALSE(EnemyMan::cnRespn);
  EXPECT_EQ(h.enemies().size(), 1u);
  EXPECT_NE(h.enemies()[0]["template"], "e7");  // the pools stop at slot 6
}

TEST(EnemyManDeath, StageManagerDeathReplaysTheSchedule) {
  SpawnerHarness h;
  AppManager::lfeCnt = 4;
  h.load("EnemyMan", R"("SpnTme0": 1, "SpnTme1": 100, "SpnTme2": 100)", true);
  h.runThrough(6.5, kFrame);  // player in at 3 s, slot 0 at 4 s, its enemy at 6.05 s
  ASSERT_EQ(h.enemies().size(), 1u);
  AppManager::plyrDeth = true;  // what the fatal contact raises
  h.runFrames(1);
  EXPECT_FALSE(AppManager::plyrDeth) << "the stage manager served it in the same frame";
  h.runThrough(16, kFrame);  // back in play 6 s after the death: slot 0 again 1 s later
  ASSERT_EQ(h.created("warn").size(), 2u);
  const double back = h.flagTime("AppManager.inPly", true, 1);
  ASSERT_GT(back, 0);
  EXPECT_NEAR(h.created("warn")[1]["t"].get<double>() - back, 1.25, kFrame + 1e-3);
  EXPECT_EQ(h.enemies().size(), 2u);
}

TEST(EnemyManReplacement, PowerModeBringsItsOwnReplacementsFiveSecondsApart) {
  struct Case {
    int enemiesAtPowerOn;
  } cases[] = {{0}, {3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enemiesAtPowerOn);
    SpawnerHarness h;
    EnemyMan::EnmyReSpnCnt = 9;  // left from an earlier power mode: the new one starts it again
    h.load("EnemyMan", R"("SpnTme0": 100, "SpnTme1": 100, "SpnTme2": 100)", true);
    h.runThrough(3.5, kFrame);
    for (int i = 0; i < c.enemiesAtPowerOn; ++i) h.engine.instantiate("e0", kip::Vec3{0, 0, 0});
    AppManager::PwrActe = true;
    h.runFrames(1);
    EXPECT_EQ(EnemyMan::EnmyCntr, c.enemiesAtPowerOn);
    EXPECT_EQ(EnemyMan::EnmyReSpnCnt, 0);
    h.runFrames(static_cast<int>(30 / kFrame));
    const auto warn = h.created("warn");
    ASSERT_EQ(warn.size(), static_cast<std::size_t>(c.enemiesAtPowerOn));
    EXPECT_EQ(EnemyMan::EnmyReSpnCnt, c.enemiesAtPowerOn);
    for (std::size_t i = 1; i < warn.size(); ++i) {
      const double gap = warn[i]["t"].get<double>() - warn[i - 1]["t"].get<double>();
      EXPECT_GE(gap, 5.0 - 1e-3);
      EXPECT_LT(gap, 5.5);  // a draw past the end only costs a frame or two
    }
    // After the last draw replacements stay forbidden until the next power mode ends.
    if (c.enemiesAtPowerOn > 0) { EXPECT_FALSE(EnemyMan::cnRespn); }
  }
}

// ---------------------------------------------------------------- list-driven spawner

TEST(EnmyManageNewFill, OneAtOnceThenOneEveryFourSecondsUpToTheAmount) {
  struct Case {
    int amount;
    std::vector<double> enemyAt;
  } cases[] = {{0, {3.8}}, {1, {3.8}}, {3, {3.8, 7.8, 11.8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    SpawnerHarness h;
    AppManager::inPly = true;
    h.load("EnmyManageNew", "\"EnmyAmnt\": " + std::to_string(c.amount));
    h.runFrames(static_cast<int>(20 / kFrame));
    const auto enemy = h.enemies();
    ASSERT_EQ(enemy.size(), c.enemyAt.size());
    for (std::size_t i = 0; i < enemy.size(); ++i) EXPECT_NEAR(enemy[i]["t"].get<double>(), c.enemyAt[i], 0.05);
    EXPECT_EQ(EnmyManageNew::currEnmySpnd, static_cast<int>(c.enemyAt.size()));
  }
}

TEST(EnmyManageNewFill, ChainUnderWayAtADeathCountsButCreatesNothing) {
  SpawnerHarness h;
  AppManager::inPly = true;
  h.load("EnmyManageNew", R"("EnmyAmnt": 3)");
  h.runThrough(1.0, kFrame);
  // What the stage manager does on a death.
  AppManager::inPly = false;
  EnmyManageNew::currEnmySpnd = 0;
  EnmyManageNew::fstEnmySpnd = false;
  EnmyManageNew::spnTmr = 0;
  h.runThrough(4.0, kFrame);
  EXPECT_TRUE(h.enemies().empty());
  EXPECT_TRUE(h.created("warn").empty());  // out of play even the first effect stays away
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 1);
  // Back in play: no immediate entry, the clock brings the next one.
  AppManager::inPly = true;
  h.runThrough(6.0, kFrame);
  EXPECT_TRUE(h.created("warn").empty());
  h.runThrough(12.0, kFrame);
  ASSERT_EQ(h.enemies().size(), 1u);
  EXPECT_NEAR(h.enemies()[0]["t"].get<double>(), 4.0 + 4.0 + 3.8, 0.05);
}

TEST(EnmyManageNewFill, UnsetPointEndsTheChainUncounted) {
  SpawnerHarness h;
  AppManager::inPly = true;
  // Every pool entry points nowhere: each chain ends at its first step.
  std::string fields = R"("EnmyAmnt": 2)";
  for (int k = 0; k < 8; ++k) fields += ", \"Posit" + std::to_string(k) + "\": null";
  h.loadScene(R"({"name": "S", "objects": [{"name": "Spawner", "components": [{"type": "EnmyManageNew", "fields": {)" +
              fields + R"(, "Exploi_EnmyApp": "warn", "Effec_EnmyApp": "burst", "Enmy0": "e0"}}]}]})");
  h.runFrames(static_cast<int>(10 / kFrame));
  EXPECT_TRUE(h.created().empty());
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 0);
}

}  // namespace

namespace {

// After a power mode the list spawner refills the stage from the enemies that survived it: no
// immediate entry, only the clocked ones, until the amount is reached again.
TEST(EnmyManageNewFill, RefillsAfterAPowerModeFromTheSurvivors) {
  SpawnerHarness h;
  h.load("EnmyManageNew", R"("EnmyAmnt": 3)", true);
  h.runThrough(3.0 + 12.5, kFrame);  // in play at 3 s; three enemies by 11.8 s of play
  ASSERT_EQ(h.enemies().size(), 3u);
  ASSERT_EQ(EnmyManageNew::currEnmySpnd, 3);
  AppManager::PwrActe = true;
  h.runFrames(1);
  // Two of the three power faces are collected: their enemies go with them.
  auto held = h.engine.findAllWithTag("Enmy_PwrActv");
  ASSERT_EQ(held.size(), 3u);
  h.engine.destroy(held[0]->parent());
  h.engine.destroy(held[1]->parent());
  h.runFrames(static_cast<int>(6.1 / kFrame));
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 1);
  const double powerOff = h.flagTime("EnmyManageNew.currEnmySpnd", 1, 1);  // the second time it reads 1
  ASSERT_GT(powerOff, 0);
  h.runFrames(static_cast<int>(12 / kFrame));
  const auto enemy = h.enemies();
  ASSERT_EQ(enemy.size(), 5u);
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 3);
  // The clock stood at 3.8 s since the stage filled up; it passes 4 s 0.2 s after the power mode,
  // and that draw's enemy comes 3.8 s later. An immediate entry would have come 0.2 s sooner.
  EXPECT_NEAR(enemy[3]["t"].get<double>() - powerOff, 4.0, 0.05);
  EXPECT_NEAR(enemy[4]["t"].get<double>() - enemy[3]["t"].get<double>(), 4.0, 0.05);
}

// An entry that arrives during a power mode is an ordinary enemy: it is counted when its chain
// ends, but the power mode's end counts only the enemies that came through it hidden, so the
// refill that follows takes the stage past its amount.
TEST(EnmyManageNewFill, AnEnemyThatCameDuringAPowerModeIsNotCountedAtItsEnd) {
  SpawnerHarness h;
  h.load("EnmyManageNew", R"("EnmyAmnt": 3)", true);
  h.runThrough(3.0 + 9.0, kFrame);  // two enemies (6.8 s, 10.8 s); the third drawn at 11 s
  ASSERT_EQ(h.enemies().size(), 2u);
  AppManager::PwrActe = true;
  h.runFrames(1);
  ASSERT_EQ(h.engine.findAllWithTag("Enmy_PwrActv").size(), 2u);
  h.runThrough(3.0 + 12.0, kFrame);
  ASSERT_EQ(h.enemies().size(), 3u) << "the third comes at 14.8 s, in the power mode";
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 3);
  EXPECT_EQ(h.engine.findAllWithTag("Enmy").size(), 1u);
  h.runThrough(3.0 + 15.5, kFrame);  // the power mode ended at 18 s
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 2);
  EXPECT_EQ(h.engine.findAllWithTag("Enmy").size(), 3u);
  h.runThrough(3.0 + 20.0, kFrame);
  EXPECT_EQ(h.enemies().size(), 4u) << "one more than the amount";
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 3);
}

}  // namespace
