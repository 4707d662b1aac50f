// The first-play hint on Stage1: shown in a player's first game until the first fling, which is
// remembered in the data folder, so it never comes back there; never in the attract mode.
#include <gtest/gtest.h>

#include <string>

#include "game/Game.h"
#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "game/flow/FrstHnt.h"
#include "tests/game/ServicesKit.h"

namespace {

constexpr double kDt = 1.0 / 60.0;

// Drives a loaded stage frame by frame at 60 frames a second and reads the hint off its four scene
// objects, so the tests below check what is on screen and what is stored.
class HintRun : public servicestest::ServicesHarness {
 public:
  // ASSERT_ macros need a void function, and a failure returns from this helper alone. The single
  // frame lets the stage's components run once before a test looks at them.
  void openStage(const char* stage = "Stage1") {
    std::string error;
    ASSERT_TRUE(engine.loadSceneNow(stage, error)) << error;
    runFrames(1, kDt);
  }
  // An object under an inactive parent counts as not shown, even when its own switch is on.
  bool shown(const char* name) { return object(name).activeInHierarchy(); }
  bool anyHintShown() {
    return shown("HintHand") || shown("HintLitMark") || shown("HintDrag") || shown("HintLit");
  }
  void untilInPlay() {
    // Gives up after 400 frames, about 6.7 s of game time, so a stage that never brings the player
    // in fails instead of hanging.
    for (int i = 0; i < 400 && !(AppManager::inPly && engine.findWithTag("Player")); ++i) runFrames(1, kDt);
    ASSERT_TRUE(AppManager::inPly);
  }
  // Two frames after each step let per-frame code see the press, the drag of (140, 300) and the
  // release as separate states.
  void fling() {
    engine.input().pressPrimary({960, 300});
    runFrames(2, kDt);
    engine.input().movePointer({1100, 600});
    runFrames(2, kDt);
    engine.input().releasePrimary({1100, 600});
    runFrames(2, kDt);
  }
};

TEST(FirstHint, ShownOnAFreshFolderUntilTheFirstFlingAndRemembered) {
  HintRun h;
  h.openStage();
  EXPECT_TRUE(h.shown("HintDrag"));
  EXPECT_TRUE(h.shown("HintLit"));
  EXPECT_FALSE(h.shown("HintHand")) << "no hand before Kip is there to drag";
  h.untilInPlay();
  h.runFrames(1, kDt);
  // The hand drags, the marker points at the lit bomb.
  ASSERT_TRUE(h.shown("HintHand"));
  const kip::Vec3 a = h.object("HintHand").position();
  h.runFrames(20, kDt);
  const kip::Vec3 b = h.object("HintHand").position();
  EXPECT_NE(a, b) << "the hand moves";
  kip::Object* lit = h.engine.findWithTag("CurrentFreBmb");
  ASSERT_NE(lit, nullptr);
  ASSERT_TRUE(h.shown("HintLitMark"));
  EXPECT_NEAR(h.object("HintLitMark").position().x, lit->position().x, 1e-4);
  EXPECT_GT(h.object("HintLitMark").position().y, lit->position().y + 0.4f) << "above it";
  EXPECT_EQ(h.prefs.getInt(FrstHnt::kPrefKey, 0), 0) << "nothing remembered before a fling";

  h.fling();
  EXPECT_FALSE(h.anyHintShown());
  EXPECT_EQ(h.prefs.getInt(FrstHnt::kPrefKey, 0), 1);

  // The next run of the game on the same data folder.
  game::resetFlags();
  // Opened afresh from the folder, so the 1 must already have been written there and not just be
  // held by the first object.
  kip::Preferences again = kip::Preferences::open(h.dir);
  h.engine.setPreferences(&again);
  h.openStage();
  h.untilInPlay();
  EXPECT_FALSE(h.anyHintShown());
  EXPECT_FALSE(h.component<FrstHnt>("FirstHint").showing());
  // `again` is destroyed before `h`, so the engine must stop pointing at it first.
  h.engine.setPreferences(&h.prefs);
}

TEST(FirstHint, AGameLostWithoutAFlingShowsItAgainNextGame) {
  HintRun h;
  h.openStage();
  h.untilInPlay();
  h.engine.loadScene("Tite");
  h.runFrames(2, kDt);
  // hasKey tells a key that was never written from a stored 0, which getInt with default 0 cannot.
  EXPECT_FALSE(h.prefs.hasKey(FrstHnt::kPrefKey));
  h.openStage();
  EXPECT_TRUE(h.shown("HintDrag"));
}

TEST(FirstHint, GivesWayToTheGameOverSummaryWithoutRememberingAnything) {
  HintRun h;
  h.addTemplate("TestFoe", R"({"name": "TestFoe", "tag": "Enmy", "body": {"type": "kinematic"},
                               "colliders": [{"shape": "circle", "radius": 0.4}]})");
  h.openStage();
  h.untilInPlay();
  ASSERT_TRUE(h.anyHintShown());
  // With one life left, the foe created on top of the player ends the game within the five frames.
  AppManager::lfeCnt = 1;
  h.engine.instantiate("TestFoe", h.engine.findWithTag("Player")->position());
  h.runFrames(5, kDt);
  ASSERT_TRUE(h.object("GameOver").activeSelf());
  EXPECT_FALSE(h.anyHintShown()) << "nothing over the summary";
  EXPECT_FALSE(h.prefs.hasKey(FrstHnt::kPrefKey));
}

TEST(FirstHint, NeverInTheAttractModeNorWithoutStoredPreferences) {
  {
    HintRun h;
    // Set before the stage loads, so the hint's first frame already sees it.
    AttrctMde::onAttrct = true;
    h.openStage();
    h.untilInPlay();
    h.runFrames(5, kDt);
    EXPECT_FALSE(h.anyHintShown());
    EXPECT_FALSE(h.prefs.hasKey(FrstHnt::kPrefKey)) << "the attract mode's flings are nobody's";
  }
  {
    HintRun h;
    h.engine.setPreferences(nullptr);  // nowhere to remember it: better no hint than one forever
    h.openStage();
    EXPECT_FALSE(h.anyHintShown());
    h.engine.setPreferences(&h.prefs);
  }
}

TEST(FirstHint, OnlyStage1HasIt) {
  HintRun h;
  for (int i = 2; i <= 8; ++i) {
    const std::string stage = "Stage" + std::to_string(i);
    h.openStage(stage.c_str());
    EXPECT_EQ(h.engine.findByName("FirstHint"), nullptr) << stage;
  }
}

}  // namespace
