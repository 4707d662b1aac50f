// The stage manager driven through the engine: a small stage built from JSON, plain templates
// for everything it creates, and the flags the other components would raise set by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "game/Game.h"
#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AppManager.h"
#include "game/flow/MusManager.h"
#include "game/flow/ReadyText.h"
#include "game/player/MultipManage.h"
#include "game/player/UI_TextManager.h"
#include "game/services/Leaderboard_Google.h"
#include "platform/adverts/AdvertClient.h"
#include "platform/prefs/Preferences.h"
#include "tests/support/EngineTestKit.h"

namespace {

using nlohmann::json;

// Frames of 1/60 s: a delay of N seconds comes due exactly N*60 frames after it was asked for.
int frames(double seconds) { return static_cast<int>(std::lround(seconds * 60.0)); }

const kip::Vec3 kSpawn{-3, -2, 5};

struct StageOptions {
  bool firstStage = true;
  bool canPlayAds = false;
  bool lastStage = false;
  std::string nextStage = "Test";
  // Extra scene objects (bombs, power balls), as JSON object texts.
  std::vector<std::string> extras = {R"({"name": "Bomb0", "tag": "Bomb", "position": [2, 1, 0]})",
                                     R"({"name": "Lit", "tag": "CurrentFreBmb", "position": [3, 1, 0]})"};
};

std::string stageJson(const StageOptions& o) {
  std::string s = R"({"name": "Stage", "objects": [
    {"name": "Manager", "components": [{"type": "AppManager", "fields": {
      "nxtStg": ")" + o.nextStage + R"(", "plyrSpnPos": "Spawn", "Prfb_plyr": "t_player",
      "prfb_PlyrAppearEffet": "t_appear", "Kip_Clr_Sprt": "t_clear",
      "fstStge": )" + std::string(o.firstStage ? "true" : "false") + R"(,
      "lfe0": "Life0", "lfe1": "Life1", "lfe2": "Life2", "lfeFlyAwy": "t_flyaway",
      "aStarObj": "Grid", "Prf_PwrFce": "t_face", "freBmbDiaObj": "BonusDialog",
      "GOobj": "GameOver", "GOobjMveRef": "GameOverSpot",
      "canPlayAds": )" + std::string(o.canPlayAds ? "true" : "false") + R"(,
      "lstStg": )" + std::string(o.lastStage ? "true" : "false") + R"(}}]},
    {"name": "Spawn", "position": [-3, -2, 5]},
    {"name": "Life0", "position": [-8, 4.5, 0]},
    {"name": "Life1", "position": [-7.5, 4.6, 0], "active": false},
    {"name": "Life2", "position": [-7, 4.7, 0]},
    {"name": "Grid", "active": false},
    {"name": "BonusDialog"},
    {"name": "GameOver", "position": [0, 8, 1]},
    {"name": "GameOverSpot", "position": [0, 1, 7]},
    {"name": "Fuse", "tag": "Bmbfuse"})";
  for (const auto& e : o.extras) s += ",\n    " + e;
  return s + "]}";
}

void expectNear(kip::Vec3 actual, kip::Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4);
  EXPECT_NEAR(actual.y, expected.y, 1e-4);
  EXPECT_NEAR(actual.z, expected.z, 1e-4);
}

kip::Vec3 vec(const json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

class StageHarness {
 public:
  StageHarness() : h(game::components()) {
    game::resetFlags();
    game::registerFlags(h.engine.flags());
    h.addTemplate("t_player", R"({"name": "Kip", "tag": "Player"})");
    h.addTemplate("t_appear", R"({"name": "Appear"})");
    h.addTemplate("t_clear", R"({"name": "KipClear"})");
    h.addTemplate("t_flyaway", R"({"name": "FlyAway"})");
    h.addTemplate("t_face", R"({"name": "PowerFace", "tag": "PwrFce"})");
    h.addTemplate("t_enemy", R"({"name": "Enemy", "tag": "Enmy", "sprite": {"name": ""},
        "body": {"type": "dynamic", "gravityScale": 0},
        "colliders": [{"shape": "circle", "radius": 0.3}, {"shape": "box", "size": [0.5, 0.5]}]})");
    h.addTemplate("t_enemy_box", R"({"name": "BoxEnemy", "tag": "Enmy", "sprite": {"name": ""},
        "body": {"type": "dynamic", "gravityScale": 0},
        "colliders": [{"shape": "box", "size": [0.5, 0.5]}]})");
  }

  void load(const StageOptions& o = {}) { h.loadScene(stageJson(o)); }
  kip::Object* named(const std::string& name) const { return h.engine.findByName(name); }
  AppManager& manager() const { return *named("Manager")->getComponent<AppManager>(); }
  // Runs through the 3 s of the stage start: the player is in after this.
  void untilPlayerIn() { h.runFrames(frames(3.0) + 1); }
  // What the player's bomb contact does: the bomb goes and a count is asked for.
  void take(const std::string& bomb) {
    h.engine.destroy(named(bomb));
    AppManager::ChkBmbs = true;
  }
  std::vector<json> createdFrom(const std::string& tpl) const {
    std::vector<json> found;
    for (const auto& e : h.events("create"))
      if (e["template"] == tpl) found.push_back(e);
    return found;
  }
  // What the fatal contact does: the player goes and a death is asked for.
  void kill() {
    h.engine.destroy(h.engine.findWithTag("Player"));
    AppManager::plyrDeth = true;
  }
  kip::ObjectRef enemy(const std::string& tpl, kip::Vec3 at) { return h.engine.instantiate(tpl, at)->ref(); }

  kiptest::EngineHarness h;
};

// ---------------------------------------------------------------- stage start

TEST(AppManagerStart, ResetsTheStageAndBringsThePlayerInAfterThreeSeconds) {
  StageHarness s;
  // Left over from an earlier stage; the start discards what it owns.
  AppManager::ChkBmbs = true;
  AppManager::StgClr = true;
  AppManager::plyrDeth = true;
  AppManager::freBmbCnt = 7;
  AppManager::lfeCnt = 1;
  UI_TextManager::presScre = 120;
  s.load();
  s.h.runFrames(1);

  EXPECT_EQ(s.h.engine.targetFrameRate(), 600);
  EXPECT_FALSE(AppManager::ChkBmbs);
  EXPECT_FALSE(AppManager::StgClr);
  EXPECT_FALSE(AppManager::plyrDeth);
  EXPECT_EQ(AppManager::freBmbCnt, 0);
  EXPECT_EQ(AppManager::lfeCnt, 4) << "a first stage gives 4 lives, and the stale death is not served";
  EXPECT_EQ(UI_TextManager::presScre, 0);
  EXPECT_EQ(AppManager::BmbArry0.size(), 1u);
  EXPECT_EQ(AppManager::BmbArry1.size(), 1u);
  EXPECT_FALSE(s.named("BonusDialog")->activeSelf());
  EXPECT_FALSE(s.named("GameOver")->activeSelf());
  for (const char* icon : {"Life0", "Life1", "Life2"}) EXPECT_TRUE(s.named(icon)->activeSelf()) << icon;
  EXPECT_TRUE(s.createdFrom("t_flyaway").empty());

  // The grid goes on at 0.1 s.
  s.h.runFrames(frames(0.1) - 1);
  EXPECT_FALSE(s.named("Grid")->activeSelf());
  s.h.runFrames(1);
  EXPECT_TRUE(s.named("Grid")->activeSelf());

  // The player enters in the frame at 3 s, after its appear effect.
  s.h.runFrames(frames(3.0) - frames(0.1) - 1);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_EQ(s.h.engine.findWithTag("Player"), nullptr);
  s.h.runFrames(1);
  EXPECT_TRUE(AppManager::inPly);
  const auto creates = s.h.events("create");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0]["template"], "t_appear");
  expectNear(vec(creates[0]["pos"]), {kSpawn.x, kSpawn.y, 102});
  EXPECT_EQ(creates[1]["template"], "t_player");
  ASSERT_NE(s.h.engine.findWithTag("Player"), nullptr);
  expectNear(s.h.engine.findWithTag("Player")->position(), kSpawn);
}

// ---------------------------------------------------------------- lives and their icons

struct LivesCase {
  int lives;
  bool on0, on1, on2;           // Life1 starts switched off in the scene data
  const char* flyAwayAt;        // the icon that went out last, or none
  bool inPlayAfter;
};

class AppManagerLives : public ::testing::TestWithParam<LivesCase> {};

TEST_P(AppManagerLives, LaterStageShowsTheLivesLeftAndFliesOneIconAway) {
  const LivesCase c = GetParam();
  StageHarness s;
  AppManager::lfeCnt = c.lives;
  AppManager::inPly = true;  // left in play through the pause dialog
  StageOptions o;
  o.firstStage = false;
  s.load(o);
  s.h.runFrames(frames(2.0));

  EXPECT_EQ(AppManager::lfeCnt, c.lives);
  EXPECT_EQ(s.named("Life0")->activeSelf(), c.on0);
  EXPECT_EQ(s.named("Life1")->activeSelf(), c.on1);
  EXPECT_EQ(s.named("Life2")->activeSelf(), c.on2);
  EXPECT_EQ(AppManager::inPly, c.inPlayAfter);
  const auto flyAways = s.createdFrom("t_flyaway");
  if (!c.flyAwayAt) {
    EXPECT_TRUE(flyAways.empty());
    return;
  }
  ASSERT_EQ(flyAways.size(), 1u);
  const kip::Vec3 icon = s.named(c.flyAwayAt)->position();
  expectNear(vec(flyAways[0]["pos"]), {icon.x, icon.y, 80});
}

INSTANTIATE_TEST_SUITE_P(Table, AppManagerLives,
                         ::testing::Values(LivesCase{4, true, true, true, nullptr, true},
                                           LivesCase{3, true, true, false, "Life2", true},
                                           LivesCase{2, true, false, false, "Life1", true},
                                           LivesCase{1, false, false, false, "Life0", true}));

// A stage opened with no lives (from the command line, or a later stage after a game over) would
// otherwise never end: its first death leaves neither a respawn nor a game over.
class AppManagerNoLives : public ::testing::TestWithParam<int> {};

TEST_P(AppManagerNoLives, EnteredWithNoLivesBeginsAGameAsAFirstStageDoes) {
  StageHarness s;
  AppManager::lfeCnt = GetParam();
  UI_TextManager::presScre = 350;
  StageOptions o;
  o.firstStage = false;
  s.load(o);
  s.h.runFrames(frames(2.0));
  EXPECT_EQ(AppManager::lfeCnt, 4);
  EXPECT_EQ(UI_TextManager::presScre, 0);
  for (const char* icon : {"Life0", "Life1", "Life2"}) EXPECT_TRUE(s.named(icon)->activeSelf()) << icon;
  EXPECT_TRUE(s.createdFrom("t_flyaway").empty());

  s.untilPlayerIn();
  EXPECT_TRUE(AppManager::inPly);
  s.kill();
  s.h.runFrames(frames(6.0) + 1);
  EXPECT_EQ(AppManager::lfeCnt, 3);
  EXPECT_TRUE(AppManager::inPly) << "the game goes on with a respawn";
  EXPECT_FALSE(s.named("GameOver")->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(LivesAtEntry, AppManagerNoLives, ::testing::Values(0, -1, -5));

TEST(AppManagerNoLives, ADeathWithNoLifeLeftIsAGameOver) {
  StageHarness s;
  s.load();
  s.untilPlayerIn();
  AppManager::lfeCnt = 0;  // however the count got there, the game cannot go on
  s.kill();
  s.h.runFrames(1);
  EXPECT_EQ(AppManager::lfeCnt, 0);
  EXPECT_TRUE(s.named("GameOver")->activeSelf());
  EXPECT_TRUE(Leaderboard_Google::postScore);
  s.h.runFrames(frames(7.0));
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_FALSE(ReadyText::mveRdyTxt);
  EXPECT_EQ(s.createdFrom("t_player").size(), 1u);
}

// ---------------------------------------------------------------- bomb count and stage clear

struct ClearCase {
  int litBombs;
  bool dialog;
  double loadAfter;  // seconds from the clear to the next stage
};

class AppManagerClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(AppManagerClear, LastBombClearsTheStageAndLoadsTheNextOnTime) {
  const ClearCase c = GetParam();
  StageHarness s;
  s.load();
  s.untilPlayerIn();
  const kip::Vec3 playerAt{4, 3, 6};
  s.h.engine.findWithTag("Player")->setPosition(playerAt);

  // The lit bomb still counts.
  s.take("Bomb0");
  s.h.runFrames(1);
  EXPECT_FALSE(AppManager::StgClr);
  EXPECT_TRUE(AppManager::inPly);
  EXPECT_EQ(AppManager::BmbArry0.size(), 0u);
  EXPECT_EQ(AppManager::BmbArry1.size(), 1u);
  EXPECT_TRUE(s.createdFrom("t_clear").empty());

  AppManager::freBmbCnt = c.litBombs;
  EnemyMan::cnSpn = true;
  s.take("Lit");
  s.h.runFrames(1);
  EXPECT_TRUE(AppManager::StgClr);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_FALSE(EnemyMan::cnSpn);
  EXPECT_TRUE(MusManager::plyClrMusic);
  EXPECT_EQ(s.h.engine.findWithTag("Player"), nullptr);
  EXPECT_EQ(s.named("Fuse"), nullptr);
  const auto clears = s.createdFrom("t_clear");
  ASSERT_EQ(clears.size(), 1u);
  expectNear(vec(clears[0]["pos"]), playerAt);

  s.h.runFrames(frames(3.0) - 1);
  EXPECT_FALSE(Leaderboard_Google::postScore);
  s.h.runFrames(1);
  EXPECT_TRUE(Leaderboard_Google::postScore);
  EXPECT_EQ(s.named("BonusDialog")->activeSelf(), c.dialog);

  s.h.runFrames(frames(c.loadAfter) - frames(3.0) - 1);
  EXPECT_EQ(s.h.engine.sceneName(), "Stage");
  EXPECT_EQ(s.named("BonusDialog")->activeSelf(), c.dialog);
  s.h.runFrames(1);
  EXPECT_EQ(s.h.engine.sceneName(), "Test");
  ASSERT_NE(s.named("TestText"), nullptr);
  EXPECT_EQ(s.named("TestText")->text()->text, "Test scene");
}

INSTANTIATE_TEST_SUITE_P(LitBombBonus, AppManagerClear,
                         ::testing::Values(ClearCase{10, false, 6.0}, ClearCase{11, true, 8.0}));

TEST(AppManagerClearOpenCase, LastBombWithThePlayerGoneClearsFromTheSpawnPoint) {
  StageHarness s;
  s.load();
  s.untilPlayerIn();
  // The last bomb and an enemy in the same physics step.
  s.h.engine.destroy(s.h.engine.findWithTag("Player"));
  s.take("Bomb0");
  s.take("Lit");
  AppManager::plyrDeth = true;
  s.h.runFrames(1);

  EXPECT_TRUE(AppManager::StgClr);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_EQ(AppManager::lfeCnt, 3);
  EXPECT_FALSE(s.named("GameOver")->activeSelf());
  const auto clears = s.createdFrom("t_clear");
  ASSERT_EQ(clears.size(), 1u);
  expectNear(vec(clears[0]["pos"]), kSpawn);

  // The clear has won: no banner and no respawn follow, and the next stage starts with nobody
  // in play.
  s.h.runFrames(frames(6.0) - 1);
  EXPECT_EQ(s.h.engine.sceneName(), "Stage");
  EXPECT_FALSE(ReadyText::mveRdyTxt);
  EXPECT_EQ(s.createdFrom("t_player").size(), 1u);
  s.h.runFrames(1);
  EXPECT_EQ(s.h.engine.sceneName(), "Test");
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_FALSE(ReadyText::mveRdyTxt);
}

// ---------------------------------------------------------------- rounds

struct RoundCase {
  bool firstStage;
  bool newRoundAsked;  // the last stage of a round loaded this one
  int clearedBefore;  // rounds cleared
  int clearedAfter;
  bool newGame;  // lives back to 4 and the score to 0
};

class AppManagerRounds : public ::testing::TestWithParam<RoundCase> {};

TEST_P(AppManagerRounds, StageStartGoesOnToTheNextRoundOrStartsANewGame) {
  const RoundCase c = GetParam();
  StageHarness s;
  AppManager::clrRnds = c.clearedBefore;
  AppManager::nxtRnd = c.newRoundAsked;
  AppManager::lfeCnt = 2;
  UI_TextManager::presScre = 4560;
  StageOptions o;
  o.firstStage = c.firstStage;
  s.load(o);
  s.h.runFrames(1);

  EXPECT_EQ(AppManager::clrRnds, c.clearedAfter);
  EXPECT_FALSE(AppManager::nxtRnd) << "every stage start serves the request";
  EXPECT_EQ(AppManager::lfeCnt, c.newGame ? 4 : 2);
  EXPECT_EQ(UI_TextManager::presScre, c.newGame ? 0 : 4560);
}

INSTANTIATE_TEST_SUITE_P(Table, AppManagerRounds,
                         ::testing::Values(RoundCase{true, false, 1, 0, true},     // a new game from the title
                                           RoundCase{true, true, 0, 1, false},     // round 2 after the last stage
                                           RoundCase{true, true, 1, 2, false},     // and round 3 after that
                                           RoundCase{false, false, 1, 1, false},   // a later stage of round 2
                                           RoundCase{false, true, 0, 1, false}));  // a round that goes on elsewhere

TEST(AppManagerRounds, ClearingTheLastStageGoesOnToTheFirstInTheNextRoundWithTheGameCarried) {
  StageHarness s;
  AppManager::clrRnds = 0;
  AppManager::lfeCnt = 3;
  StageOptions o;
  o.firstStage = false;
  o.lastStage = true;
  o.nextStage = "Stage1";  // the shipped first stage, a first stage of a game
  s.load(o);
  s.untilPlayerIn();
  UI_TextManager::presScre = 780;
  s.take("Bomb0");
  s.take("Lit");
  s.h.runFrames(frames(6.0) + 1);

  ASSERT_EQ(s.h.engine.sceneName(), "Stage1");
  s.h.runFrames(1);
  EXPECT_EQ(AppManager::clrRnds, 1);
  EXPECT_FALSE(AppManager::nxtRnd);
  EXPECT_EQ(AppManager::lfeCnt, 3);
  EXPECT_EQ(UI_TextManager::presScre, 780);
}

// What the rounds promise, whatever their numbers (RoundsTest plays the numbers docs/stages.md
// gives): the first round as designed, every later one up to the third faster with shorter waits
// than the one before, and from the third on no harder, however many rounds a player clears.
TEST(AppManagerRounds, LaterRoundsAreFasterWithShorterWaitsUpToTheThird) {
  AppManager::clrRnds = 0;
  EXPECT_EQ(AppManager::rndSpdMul(), 1.0f);
  EXPECT_EQ(AppManager::rndTmMul(), 1.0f);
  for (int cleared = 1; cleared <= 12; ++cleared) {
    SCOPED_TRACE(std::to_string(cleared) + " rounds cleared");
    AppManager::clrRnds = cleared - 1;
    const float speedBefore = AppManager::rndSpdMul(), timeBefore = AppManager::rndTmMul();
    AppManager::clrRnds = cleared;
    const float speed = AppManager::rndSpdMul(), time = AppManager::rndTmMul();
    EXPECT_GT(time, 0.0f);
    if (cleared <= 2) {
      EXPECT_GT(speed, speedBefore);
      EXPECT_LT(time, timeBefore);
    } else {
      EXPECT_EQ(speed, speedBefore);
      EXPECT_EQ(time, timeBefore);
    }
  }
}

TEST(AppManagerRest, LoadsTheTestScene) {
  StageHarness s;
  s.load();
  s.h.runFrames(1);
  ASSERT_TRUE(s.manager().callOperation("Rest"));
  s.h.runFrames(1);
  EXPECT_EQ(s.h.engine.sceneName(), "Test");
}

// ---------------------------------------------------------------- deaths

TEST(AppManagerDeath, WithLivesLeftClearsTheEnemiesAndRespawnsOnTheTimeline) {
  StageHarness s;
  StageOptions o;
  o.extras.push_back(R"({"name": "Ball0", "tag": "Power"})");
  o.extras.push_back(R"({"name": "Ball1", "tag": "Power"})");
  s.load(o);
  s.untilPlayerIn();
  s.enemy("t_enemy", {1, 1, 0});
  s.enemy("t_enemy", {-1, 2, 0});
  EnmyManageNew::currEnmySpnd = 3;
  EnmyManageNew::fstEnmySpnd = true;
  EnmyManageNew::spnTmr = 2.5f;
  // What the fatal contact does.
  s.h.engine.destroy(s.h.engine.findWithTag("Player"));
  AppManager::plyrDeth = true;
  s.h.runFrames(1);

  EXPECT_TRUE(MultipManage::restMultip);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_FALSE(AppManager::plyrDeth);
  EXPECT_EQ(s.h.engine.findAllWithTag("Power").size(), 1u) << "one of the two power balls goes";
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 0);
  EXPECT_FALSE(EnmyManageNew::fstEnmySpnd);
  EXPECT_EQ(EnmyManageNew::spnTmr, 0.0f);
  EXPECT_EQ(AppManager::lfeCnt, 3);
  EXPECT_EQ(s.manager().Enmies.size(), 2u);

  // 1 s: the icons follow the count.
  s.h.runFrames(frames(1.0) - 1);
  EXPECT_TRUE(s.named("Life2")->activeSelf());
  s.h.runFrames(1);
  EXPECT_FALSE(s.named("Life2")->activeSelf());
  EXPECT_TRUE(s.named("Life0")->activeSelf());
  EXPECT_TRUE(s.named("Life1")->activeSelf());
  ASSERT_EQ(s.createdFrom("t_flyaway").size(), 1u);
  const kip::Vec3 icon = s.named("Life2")->position();
  expectNear(vec(s.createdFrom("t_flyaway")[0]["pos"]), {icon.x, icon.y, 80});

  // 2 s: the old enemies go.
  s.h.runFrames(frames(1.0) - 1);
  EXPECT_EQ(s.h.engine.findAllWithTag("Enmy").size(), 2u);
  s.h.runFrames(1);
  EXPECT_TRUE(s.h.engine.findAllWithTag("Enmy").empty());

  // 3 s: the ready banner is asked for again.
  s.h.runFrames(frames(1.0) - 1);
  EXPECT_FALSE(ReadyText::mveRdyTxt);
  s.h.runFrames(1);
  EXPECT_TRUE(ReadyText::mveRdyTxt);

  // 6 s: the player is back.
  s.h.runFrames(frames(3.0) - 1);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_EQ(s.createdFrom("t_player").size(), 1u);
  s.h.runFrames(1);
  EXPECT_TRUE(AppManager::inPly);
  EXPECT_EQ(s.createdFrom("t_player").size(), 2u);
  ASSERT_NE(s.h.engine.findWithTag("Player"), nullptr);
  expectNear(s.h.engine.findWithTag("Player")->position(), kSpawn);
  EXPECT_FALSE(s.named("GameOver")->activeSelf());
  EXPECT_FALSE(Leaderboard_Google::postScore);
}

TEST(AppManagerDeath, LastLifeMovesTheGameOverInAndOffersAnAdvertWithoutCanPlayAds) {
  StageHarness s;
  // An earlier stage set the client up; this one does not play adverts at its clear.
  kip::LocalAdvertClient ads(s.h.engine, game::kAdvertCardTemplate);
  ads.initialise("earlier stage", false);
  s.h.engine.setAdverts(&ads);
  AppManager::lfeCnt = 1;
  StageOptions o;
  o.firstStage = false;
  s.load(o);
  s.untilPlayerIn();
  ASSERT_EQ(s.createdFrom("t_flyaway").size(), 1u);

  s.kill();
  s.h.runFrames(1);
  EXPECT_EQ(AppManager::lfeCnt, 0);
  EXPECT_TRUE(s.named("GameOver")->activeSelf());
  EXPECT_TRUE(Leaderboard_Google::postScore);
  expectNear(s.named("GameOver")->position(), {0, 8, 1});

  // 2 s: the advert is offered and the move begins; halfway through its 0.5 s it is halfway.
  s.h.runFrames(frames(2.0) - 1);
  EXPECT_EQ(ads.shownCount(), 0);
  expectNear(s.named("GameOver")->position(), {0, 8, 1});
  s.h.runFrames(1);
  EXPECT_EQ(ads.shownCount(), 1);
  s.h.runFrames(frames(0.25));
  EXPECT_NEAR(s.named("GameOver")->position().y, 4.5f, 0.05f);
  s.h.runFrames(frames(0.25) + 1);
  expectNear(s.named("GameOver")->position(), {0, 1, 1});

  // No respawn, no banner, the icons stay as they were.
  s.h.runFrames(frames(5.0));
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_FALSE(ReadyText::mveRdyTxt);
  EXPECT_EQ(s.createdFrom("t_player").size(), 1u);
  EXPECT_EQ(s.createdFrom("t_flyaway").size(), 1u);
  for (const char* name : {"Life0", "Life1", "Life2"}) EXPECT_FALSE(s.named(name)->activeSelf()) << name;
  EXPECT_EQ(ads.shownCount(), 1);
}

// ---------------------------------------------------------------- power mode

TEST(AppManagerPower, EnemiesHideInPowerFacesForSixSecondsThenComeBack) {
  StageHarness s;
  s.load();
  s.untilPlayerIn();
  kip::ObjectRef round = s.enemy("t_enemy", {1, 2, 0});
  kip::ObjectRef boxed = s.enemy("t_enemy_box", {-2, 1, 0});
  EnemyMan::cnSpn = true;
  AppManager::PwrActe = true;
  s.h.runFrames(1);

  EXPECT_FALSE(AppManager::PwrActe);
  EXPECT_FALSE(EnemyMan::cnSpn);
  EXPECT_EQ(EnemyMan::EnmyCntr, 2);
  EXPECT_TRUE(MusManager::plyPwrActvMusic);
  ASSERT_EQ(s.createdFrom("t_face").size(), 2u);
  for (const auto& [ref, at] : {std::pair{round, kip::Vec3{1, 2, 0}}, std::pair{boxed, kip::Vec3{-2, 1, 0}}}) {
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->tag(), "Enmy_PwrActv");
    EXPECT_FALSE(ref->sprite()->visible);
    EXPECT_TRUE(ref->boxCollider()->isTrigger());
    ASSERT_NE(ref->parent(), nullptr);
    EXPECT_EQ(ref->parent()->tag(), "PwrFce");
    expectNear(ref->parent()->position(), {at.x, at.y, 80});
    expectNear(ref->position(), at);
  }
  EXPECT_TRUE(round->circleCollider()->isTrigger());
  EXPECT_EQ(boxed->circleCollider(), nullptr);

  // During power mode: an enemy that comes in stays ordinary, and a collected face takes its
  // enemy with it.
  kip::ObjectRef late = s.enemy("t_enemy", {4, -1, 0});
  s.h.engine.destroy(boxed->parent());
  s.h.runFrames(frames(6.0) - 1);
  EXPECT_FALSE(boxed);
  EXPECT_EQ(round->tag(), "Enmy_PwrActv");
  EXPECT_EQ(late->tag(), "Enmy");

  EnmyManageNew::currEnmySpnd = 0;
  round->body()->setVelocity({2, 0});
  s.h.runFrames(1);
  EXPECT_EQ(round->tag(), "Enmy");
  EXPECT_EQ(round->parent(), nullptr);
  EXPECT_TRUE(round->sprite()->visible);
  EXPECT_FALSE(round->circleCollider()->isTrigger());
  EXPECT_FALSE(round->boxCollider()->isTrigger());
  EXPECT_EQ(round->body()->velocity().x, 0.0f);
  EXPECT_EQ(round->body()->velocity().y, 0.0f);
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 1);
  EXPECT_TRUE(EnemyMan::cnSpn);
  EXPECT_TRUE(EnemyMan::cnRespn);
  EXPECT_EQ(late->parent(), nullptr);
  EXPECT_EQ(s.h.engine.findAllWithTag("PwrFce").size(), 1u) << "the faces stay where they are";
}

// ---------------------------------------------------------------- adverts

struct AdsCase {
  bool canPlayAds;
  int adsRemoved;
  bool initialisedByStage;
  int shownAfterClear;
};

class AppManagerAds : public ::testing::TestWithParam<AdsCase> {};

TEST_P(AppManagerAds, ClearOffersAnAdvertOnlyWhenTheStagePlaysThemAndTheyAreNotRemoved) {
  const AdsCase c = GetParam();
  StageHarness s;
  auto prefs = kip::Preferences::open(kiptest::freshDir("prefs"));
  if (c.adsRemoved) prefs.setInt("AdsRemoved", c.adsRemoved);
  kip::LocalAdvertClient ads(s.h.engine, game::kAdvertCardTemplate);
  s.h.engine.setPreferences(&prefs);
  s.h.engine.setAdverts(&ads);
  StageOptions o;
  o.canPlayAds = c.canPlayAds;
  s.load(o);
  s.h.runFrames(1);

  EXPECT_EQ(ads.initialised(), c.initialisedByStage);
  if (c.initialisedByStage) {
    EXPECT_EQ(ads.gameId(), KIP_ADVERT_GAME_ID);
  }
  // Ready in any case, so that only the stage's own rules hold the advert back.
  if (!ads.initialised()) ads.initialise("earlier stage", false);

  s.untilPlayerIn();
  s.take("Bomb0");
  s.take("Lit");
  s.h.runFrames(1);
  s.h.runFrames(frames(5.0) - 1);
  EXPECT_EQ(ads.shownCount(), 0);
  s.h.runFrames(1);
  EXPECT_EQ(ads.shownCount(), c.shownAfterClear);
  if (c.adsRemoved) {
    ASSERT_TRUE(s.manager().callOperation("showAnAdvert"));
    EXPECT_EQ(ads.shownCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AppManagerAds,
                         ::testing::Values(AdsCase{true, 0, true, 1}, AdsCase{false, 0, false, 0},
                                           AdsCase{true, 1, true, 0}));

// ---------------------------------------------------------------- the three requests

TEST(AppManagerRequests, OneFrameServesTheCountThenTheDeathThenThePowerBall) {
  StageHarness s;
  AppManager::lfeCnt = 1;
  StageOptions o;
  o.firstStage = false;
  s.load(o);
  s.untilPlayerIn();
  kip::ObjectRef enemy = s.enemy("t_enemy", {1, 1, 0});
  s.take("Bomb0");
  s.take("Lit");
  AppManager::plyrDeth = true;
  AppManager::PwrActe = true;
  const std::size_t before = s.h.traceLines().size();
  s.h.runFrames(1);

  // In trace order: the clear object (count), the game-over object (death), the enemy's new
  // tag (power mode).
  std::optional<std::size_t> clear, gameOver, powered;
  const auto lines = s.h.traceLines();
  for (std::size_t i = before; i < lines.size(); ++i) {
    const json e = json::parse(lines[i]);
    if (e["ev"] == "create" && e["template"] == "t_clear") clear = i;
    if (e["ev"] == "active" && e["name"] == "GameOver" && e["on"] == true) gameOver = i;
    if (e["ev"] == "tag" && e["tag"] == "Enmy_PwrActv") powered = i;
  }
  ASSERT_TRUE(clear && gameOver && powered);
  EXPECT_LT(*clear, *gameOver);
  EXPECT_LT(*gameOver, *powered);

  // The death saw the enemy before power mode renamed it, so it goes 2 s later all the same.
  s.h.runFrames(frames(2.0) - 1);
  EXPECT_TRUE(enemy);
  s.h.runFrames(1);
  EXPECT_FALSE(enemy);
}

// ---------------------------------------------------------------- broken stage data

TEST(AppManagerBrokenData, MissingSettingsEndEachStepWithoutACrash) {
  StageHarness s;
  s.h.loadScene(R"({"name": "Bare", "objects": [
      {"name": "Manager", "components": [{"type": "AppManager", "fields": {"fstStge": true}}]},
      {"name": "Bomb0", "tag": "Bomb"}]})");
  s.h.runFrames(frames(3.0) + 1);
  EXPECT_TRUE(AppManager::inPly);
  EXPECT_EQ(s.h.engine.findWithTag("Player"), nullptr);

  s.enemy("t_enemy", {1, 1, 0});
  s.take("Bomb0");
  AppManager::plyrDeth = true;
  AppManager::PwrActe = true;
  s.h.runFrames(frames(10.0));

  EXPECT_TRUE(AppManager::StgClr);
  EXPECT_FALSE(AppManager::plyrDeth);
  EXPECT_FALSE(AppManager::PwrActe);
  EXPECT_EQ(s.h.engine.sceneName(), "Bare");
  EXPECT_TRUE(s.createdFrom("t_face").empty());
  EXPECT_EQ(s.createdFrom("t_clear").size(), 0u);
}

}  // namespace
