// The game over on the real stages: the summary of the game (score, best, NEW BEST! or the
// consolation, the place on this device's board), its two buttons, and the pause button, which
// has nothing to pause there.
#include <gtest/gtest.h>

#include <string>

#include "game/flow/AppManager.h"
#include "game/flow/GmOvrSmry.h"
#include "game/player/UI_TextManager.h"
#include "game/Game.h"
#include "game/services/Leaderboard_Google.h"
#include "platform/adverts/AdvertClient.h"
#include "platform/services/LocalGameServices.h"
#include "tests/game/ServicesKit.h"

namespace {

constexpr double kDt = 1.0 / 60.0;

class GameOverRun : public servicestest::ServicesHarness {
 public:
  GameOverRun() {
    addTemplate("TestFoe", R"({"name": "TestFoe", "tag": "Enmy", "body": {"type": "kinematic"},
                               "colliders": [{"shape": "circle", "radius": 0.4}]})");
    Leaderboard_Google::thisLeaderBoard = "KipWorldRanking001";
  }
  // Runs until `done` or `seconds` of frames have passed; counted in frames, not game time, so a
  // game stopped by mistake fails here instead of hanging.
  template <typename F>
  bool runUntilTrue(F done, double seconds) {
    for (int frames = static_cast<int>(seconds / kDt) + 1; !done(); --frames) {
      if (frames <= 0) return false;
      runFrames(1, kDt);
    }
    return true;
  }
  void click(const char* name) {
    kip::Object* o = engine.findByName(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_TRUE(o->activeInHierarchy()) << name << " is not on screen";
    ASSERT_TRUE(engine.clickButton(*o)) << name;
  }
  std::string text(const char* name) { return object(name).text()->text; }
  bool shown(const char* name) { return object(name).activeInHierarchy(); }

  // Stage1 from its start, `points` scored, then the last life lost; returns once the panel is in.
  void playToGameOver(int points, const char* stage = "Stage1") {
    std::string error;
    ASSERT_TRUE(engine.loadSceneNow(stage, error)) << error;
    ASSERT_TRUE(runUntilTrue([&] { return engine.findWithTag("Player") != nullptr; }, 3.5));
    UI_TextManager::presScre += points;
    UI_TextManager::chckScreDisplay = true;
    AppManager::lfeCnt = 1;
    engine.instantiate("TestFoe", engine.findWithTag("Player")->position());
    ASSERT_TRUE(runUntilTrue([&] { return object("GameOver").activeSelf(); }, 1.0));
    runFrames(static_cast<int>(3.0 / kDt), kDt);  // slid in
  }
};

struct SummaryCase {
  const char* name;
  int storedBest;  // -1: none stored yet
  int points;
  bool newBest;
  const char* best;
};

TEST(GameOverSummary, ScoreBestAndNewBestOnlyWhenTheGameBeatsTheBestItStartedWith) {
  const SummaryCase cases[] = {
      {"first game ever, some points", -1, 120, true, "BEST  000120"},
      {"beats the stored best", 100, 150, true, "BEST  000150"},
      {"equals the stored best", 150, 150, false, "BEST  000150"},
      {"below the stored best", 500, 300, false, "BEST  000500"},
      {"nothing scored on a fresh folder", -1, 0, false, "BEST  000000"},
  };
  for (const SummaryCase& c : cases) {
    GameOverRun h;
    if (c.storedBest >= 0) h.prefs.setInt("TopScore", c.storedBest);
    h.playToGameOver(c.points);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.text("SummaryScore"), "SCORE  " + UI_TextManager::format(c.points));
    EXPECT_EQ(h.text("SummaryBest"), c.best);
    EXPECT_EQ(h.shown("SummaryNewBest"), c.newBest);
    EXPECT_EQ(h.shown("GameOverHint"), !c.newBest) << "the consolation only without a new best";
    EXPECT_EQ(h.component<GmOvrSmry>("GameOverSummary").newBest(), c.newBest);
    // The celebration: bursts once the panel is in, only for a new best.
    EXPECT_EQ(h.created("FX_Cheer").empty(), !c.newBest);
    EXPECT_EQ(h.engine.tweens().running(h.object("SummaryNewBest"), kip::TweenKind::ScaleBy), c.newBest);
  }
}

TEST(GameOverSummary, TheSecondGameOfARunMeasuresAgainstTheFirstGamesBest) {
  GameOverRun h;
  h.playToGameOver(200);
  EXPECT_TRUE(h.shown("SummaryNewBest"));
  const std::size_t loads = h.events("scene").size();
  h.click("GameOverPlayBtn");
  ASSERT_TRUE(h.runUntilTrue([&] { return h.events("scene").size() > loads; }, 1.0));
  ASSERT_EQ(h.engine.sceneName(), "Stage1");
  ASSERT_TRUE(h.runUntilTrue([&] { return h.engine.findWithTag("Player") != nullptr; }, 3.5));
  // The second game scores less than the first: no new best this time.
  UI_TextManager::presScre = 50;
  AppManager::lfeCnt = 1;
  h.engine.instantiate("TestFoe", h.engine.findWithTag("Player")->position());
  ASSERT_TRUE(h.runUntilTrue([&] { return h.object("GameOver").activeSelf(); }, 1.0));
  h.runFrames(10, kDt);
  EXPECT_FALSE(h.shown("SummaryNewBest"));
  EXPECT_TRUE(h.shown("GameOverHint"));
  EXPECT_EQ(h.text("SummaryBest"), "BEST  000200");
}

TEST(GameOverSummary, ThePlaceOnThisDevicesBoardCountsTheScoreJustPosted) {
  GameOverRun h;
  h.signIn();
  // Three earlier games on this device, under other names.
  const struct {
    const char* who;
    int score;
  } earlier[] = {{"ANA", 500}, {"BEA", 90}, {"CAL", 300}};
  const std::string me = h.client->playerName();
  for (const auto& e : earlier) {
    h.client->setPlayerName(e.who);
    h.client->reportScore(e.score, Leaderboard_Google::thisLeaderBoard, {});
  }
  h.client->setPlayerName(me);
  h.runFrames(1, kDt);
  h.playToGameOver(120);
  ASSERT_TRUE(h.shown("SummaryPlace"));
  EXPECT_EQ(h.text("SummaryPlace"), "YOUR PLACE  #3 OF 4 ON THIS DEVICE");
  EXPECT_EQ(kip::LocalGameServices::placeAmong(120, {{"b", "x", 500, 0}, {"b", "y", 120, 0}, {"b", "z", 90, 0}}), 2)
      << "an equal score shares the place";
}

TEST(GameOverSummary, PlayAgainStartsANewGameOnStage1AsTheTitlesPlayDoes) {
  GameOverRun h;
  h.playToGameOver(80, "Stage3");
  ASSERT_EQ(AppManager::lfeCnt, 0);
  const std::size_t loads = h.events("scene").size();
  h.click("GameOverPlayBtn");
  ASSERT_TRUE(h.runUntilTrue([&] { return h.events("scene").size() > loads; }, 1.0));
  ASSERT_EQ(h.engine.sceneName(), "Stage1");
  h.runFrames(1, kDt);
  EXPECT_EQ(AppManager::lfeCnt, 4);
  EXPECT_EQ(UI_TextManager::presScre, 0);
  EXPECT_EQ(AppManager::clrRnds, 0);
  EXPECT_FALSE(AppManager::inPly) << "GET READY first, as from the title";
  EXPECT_EQ(h.engine.timeScale(), 1.0f);
  EXPECT_FALSE(GmOvrSmry::shwn);
  ASSERT_TRUE(h.runUntilTrue([&] { return AppManager::inPly && h.engine.findWithTag("Player"); }, 3.5));
}

TEST(GameOverSummary, TitleButtonAndTheAutomaticWayBackBothReachTheTitle) {
  for (const bool press : {true, false}) {
    GameOverRun h;
    h.playToGameOver(10);
    if (press) h.click("GameOverTitleBtn");
    ASSERT_TRUE(h.runUntilTrue([&] { return h.engine.sceneName() == "Tite"; }, press ? 1.0 : 9.0)) << press;
  }
}

// The pause button over the game over: no PAUSED over GAME OVER, and the clock that takes the
// game back to the title keeps running.
TEST(GameOverSummary, ThePauseButtonDoesNothingWhileTheGameOverShows) {
  GameOverRun h;
  h.playToGameOver(10);
  ASSERT_TRUE(GmOvrSmry::shwn);
  h.click("PauseBtn");
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.timeScale(), 1.0f);
  EXPECT_FALSE(h.shown("PauseDialog"));
  EXPECT_TRUE(h.shown("PauseIcon"));
  // Nor does the window losing the focus hold it.
  h.engine.input().setFocused(false);
  h.runFrames(2, kDt);
  EXPECT_EQ(h.engine.timeScale(), 1.0f);
  EXPECT_FALSE(h.shown("PauseDialog"));
  ASSERT_TRUE(h.runUntilTrue([&] { return h.engine.sceneName() == "Tite"; }, 9.0)) << "the way back still runs";
  EXPECT_FALSE(GmOvrSmry::shwn) << "gone with its stage";
}

TEST(GameOverSummary, ThePauseButtonStillPausesInPlay) {
  GameOverRun h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  ASSERT_TRUE(h.runUntilTrue([&] { return h.engine.findWithTag("Player") != nullptr; }, 3.5));
  h.click("PauseBtn");
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.timeScale(), 0.0f);
  EXPECT_TRUE(h.shown("PauseDialog"));
}

// The house advert card is the advert client's to place: it never covers the summary.
TEST(GameOverSummary, TheAdvertCardLeavesTheSummaryInSight) {
  GameOverRun h;
  kip::LocalAdvertClient ads(h.engine, game::kAdvertCardTemplate);
  h.engine.setAdverts(&ads);
  h.playToGameOver(10);
  ASSERT_EQ(ads.shownCount(), 1) << "the stage manager's call is as it was";
  h.runFrames(30, kDt);
  // Every drawn rectangle and text of the card against the summary panel's rectangle.
  const kip::Object& panel = h.object("GameOver");
  const kip::Vec3 p = panel.position();
  const kip::Vec2 half{5.0f, 3.2f};
  int cardParts = 0;
  for (kip::Object* o : h.engine.objects()) {
    const kip::Object* root = o;
    while (root->parent()) root = root->parent();
    if (root->name() != "AdvertCard" || !o->activeInHierarchy()) continue;
    ++cardParts;
    const kip::Vec3 c = o->position();
    kip::Vec2 size{0, 0};
    if (const kip::ImagePart* image = const_cast<kip::Object*>(o)->image()) size = image->size;
    const bool overlaps = std::abs(c.x - p.x) < half.x + size.x * 0.5f && std::abs(c.y - p.y) < half.y + size.y * 0.5f;
    EXPECT_FALSE(overlaps) << o->name() << " covers the summary";
  }
  EXPECT_GT(cardParts, 0);
}

}  // namespace
