// A whole game through the engine and the real scenes: the splash goes on to the title, PLAY
// opens Stage1, the game is paused and resumed, every life is lost, and the game over leads back
// to the title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/flow/AppManager.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

constexpr double kDt = 1.0 / 60.0;

class WholeGame : public GameHarness {
 public:
  WholeGame() {
    // A foe that waits where it is put: touching it costs a life.
    addTemplate("TestFoe", R"({"name": "TestFoe", "tag": "Enmy", "body": {"type": "kinematic"},
                               "colliders": [{"shape": "circle", "radius": 0.4}]})");
    std::string error;
    EXPECT_TRUE(engine.loadSceneNow("Splash", error)) << error;
  }
  void click(const char* name) {
    kip::Object* o = engine.findByName(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_TRUE(o->activeInHierarchy()) << name << " is not on screen";
    ASSERT_TRUE(engine.clickButton(*o)) << name;
  }
  // Runs until `done` or `seconds` of game time have passed; false on the time running out.
  template <typename F>
  bool runUntilTrue(F done, double seconds) {
    const double end = engine.time() + seconds;
    while (!done()) {
      if (engine.time() > end) return false;
      runFrames(1, kDt);
    }
    return true;
  }
  std::vector<std::string> scenes() const {
    std::vector<std::string> names;
    for (auto& e : events("scene")) names.push_back(e["name"]);
    return names;
  }
};

TEST(WholeGameRun, SplashTitleStageDeathsGameOverAndBackToTheTitle) {
  WholeGame g;
  ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.sceneName() == "Tite"; }, 6.0)) << "the splash goes on by itself";
  g.runFrames(30, kDt);
  g.click("PlayBtn");
  ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.sceneName() == "Stage1"; }, 1.0));
  ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.findWithTag("Player") != nullptr; }, 3.5));
  EXPECT_EQ(AppManager::lfeCnt, 4);

  // Pause and resume with the on-screen button; the leave question answered "no".
  g.click("PauseBtn");
  g.runFrames(1, kDt);
  EXPECT_EQ(g.engine.timeScale(), 0.0f);
  EXPECT_TRUE(g.object("PauseDialog").activeSelf());
  g.click("PauseResumeBtn");
  g.runFrames(1, kDt);
  EXPECT_EQ(g.engine.timeScale(), 1.0f);
  g.engine.input().keyDown("Escape");
  g.runFrames(1, kDt);
  g.engine.input().keyUp("Escape");
  EXPECT_TRUE(g.object("LeaveDialog").activeSelf());
  g.click("LeaveNoBtn");
  g.runFrames(1, kDt);
  EXPECT_FALSE(g.object("LeaveDialog").activeSelf());
  EXPECT_EQ(g.engine.timeScale(), 1.0f);

  // Four lives: a foe at Kip each time Kip is back in play.
  for (int lives = 4; lives > 0; --lives) {
    ASSERT_TRUE(g.runUntilTrue([&] { return AppManager::inPly && g.engine.findWithTag("Player"); }, 7.0)) << lives;
    g.engine.instantiate("TestFoe", g.engine.findWithTag("Player")->position());
    ASSERT_TRUE(g.runUntilTrue([&] { return AppManager::lfeCnt == lives - 1; }, 1.0)) << lives;
  }
  ASSERT_TRUE(g.runUntilTrue([&] { return g.object("GameOver").activeSelf(); }, 1.0));
  // The game-over panel slides in, its button comes with it; left alone it goes back by itself.
  ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.sceneName() == "Tite"; }, 10.0));
  EXPECT_EQ(g.scenes(), (std::vector<std::string>{"Splash", "Tite", "Stage1", "Tite"}));
  const auto stamps = g.events("scene");
  EXPECT_GT(stamps.back()["t"].get<double>() - stamps[2]["t"].get<double>(), 20.0);

  // And another game from the title starts afresh, this time with a finger on PLAY.
  g.runFrames(10, kDt);
  const kip::Vec2 play{960, 540 + 15};  // PLAY's centre in logical pixels
  g.engine.input().touchBegin(play, 1);
  g.runFrames(3, kDt);
  EXPECT_LT(g.object("PlayBtn").localScale().x, 1.0f) << "pressed look while the finger is down";
  g.engine.input().touchEnd(play);
  ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.sceneName() == "Stage1"; }, 1.0));
  g.runFrames(2, kDt);
  EXPECT_EQ(AppManager::lfeCnt, 4);
}

TEST(WholeGameRun, GameOverButtonAndTheLeaveAnswerBothReachTheTitle) {
  for (const bool viaButton : {true, false}) {
    WholeGame g;
    std::string error;
    ASSERT_TRUE(g.engine.loadSceneNow("Stage1", error)) << error;
    ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.findWithTag("Player") != nullptr; }, 3.5));
    if (viaButton) {
      AppManager::lfeCnt = 1;
      g.engine.instantiate("TestFoe", g.engine.findWithTag("Player")->position());
      ASSERT_TRUE(g.runUntilTrue([&] { return g.object("GameOver").activeSelf(); }, 1.0));
      g.runFrames(static_cast<int>(3.0 / kDt), kDt);
      g.click("GameOverTitleBtn");
    } else {
      g.engine.input().keyDown("e");
      g.runFrames(1, kDt);
      g.click("LeaveYesBtn");
    }
    ASSERT_TRUE(g.runUntilTrue([&] { return g.engine.sceneName() == "Tite"; }, 1.0)) << viaButton;
    EXPECT_EQ(g.engine.timeScale(), 1.0f);
  }
}

}  // namespace
