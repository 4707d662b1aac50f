// Stage flow around the stage manager, through the engine: the ready banner, pause and leave,
// the scene buttons, the sound switch and the music manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/flow/AppManager.h"
#include "game/flow/GamePaused.h"
#include "game/flow/MusManager.h"
#include "game/flow/MuteTgl.h"
#include "game/flow/ReadyText.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/prefs/Preferences.h"
#include "tests/audio/AudioTestKit.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

// Fifty frames to a game second. Checks below sit at least about a frame to either side of the
// moment they test, and frame counts convert by this step: 40 frames are 0.8 s, 100 are 2 s.
constexpr double kDt = 0.02;

// ---------------------------------------------------------------- ready banner

const char* kBannerScene = R"({"name": "B", "objects": [
  {"name": "Mark", "position": [2, 9, 0]},
  {"name": "Banner", "position": [0, 0, 0],
   "components": [{"type": "ReadyText", "fields": {"mveToVect": "Mark", "tme": TME, "topTxt": "Top",
     "bottomTxt": "Bottom", "topTxtBG": "TopBG", "bottomTxtBG": "BottomBG"}}],
   "children": [{"name": "Top", "position": [12, 1, 0], "text": {"text": "STAGE"}},
                {"name": "Bottom", "position": [12, -1, 0], "text": {"text": "READY"}},
                {"name": "TopBG", "position": [12, 1, 1], "image": {"size": [2, 1]}},
                {"name": "BottomBG", "position": [12, -1, 1], "image": {"size": [2, 1]}}]}]})";

// The search is case-sensitive, so it passes over the field name "tme" and hits the placeholder
// after it. The text goes in as raw JSON and must therefore be a number such as "0.5". One
// replacement is enough because the placeholder occurs once.
std::string bannerScene(const std::string& tme) {
  std::string s = kBannerScene;
  s.replace(s.find("TME"), 3, tme);
  return s;
}

// The x of all four elements, read at the same moment so that one check can compare them together.
struct BannerX {
  float top, bottom, topBG, bottomBG;
};

BannerX bannerX(GameHarness& h) {
  return {h.object("Top").position().x, h.object("Bottom").position().x, h.object("TopBG").position().x,
          h.object("BottomBG").position().x};
}

// As a macro it reports a failure at the line of the test that used it, and the do-while lets it
// stand as a single statement. The positions are read once, into x_. With the 0.5 s slide an
// element covers 0.4 units a frame, so the 0.02 tolerance catches a slide that is a single frame
// off.
#define EXPECT_BANNER(h, t, b, tb, bb)                \
  do {                                                \
    const BannerX x_ = bannerX(h);                    \
    EXPECT_NEAR(x_.top, t, 0.02f) << "top text";      \
    EXPECT_NEAR(x_.bottom, b, 0.02f) << "bottom text"; \
    EXPECT_NEAR(x_.topBG, tb, 0.02f) << "top bg";     \
    EXPECT_NEAR(x_.bottomBG, bb, 0.02f) << "bottom bg"; \
  } while (0)

// The whole timetable of one showing, then a second showing asked for by flag. The second starts
// from the parted positions, which shows that the slide aims at the mark's x and not at a fixed
// distance.
TEST(ReadyBanner, SlidesInShakesAndPartsThreeSecondsAfterEachPlay) {
  GameHarness h;
  h.loadScene(bannerScene("0.5"));
  // About halfway through the 0.5 s slide, where a wrong easing or a late start would show.
  h.runThrough(0.24, kDt);
  // Linearly from 12 to 2; tweens stand where the last frame advanced them, at its start time.
  const float mid = 12 - 10 * static_cast<float>((h.engine.time() - kDt) / 0.5);
  // With the clock at 0.24 the tweens stand at 0.22, so mid is 12 - 10 * 0.44 = 7.6 for all four.
  EXPECT_BANNER(h, mid, mid, mid, mid);
  // Well after the slide's end at 0.5 s and still before the shake at 1.5 s, so the elements must
  // be at rest on the mark. The mark's y is 9, which makes any vertical movement plain.
  h.runThrough(1.4, kDt);
  EXPECT_BANNER(h, 2, 2, 2, 2);
  EXPECT_NEAR(h.object("Top").position().y, 1.0f, 1e-6) << "only x moves";
  // The banner's own object shakes from 1.5 s for 0.3 s, then stands where it was.
  h.runThrough(1.6, kDt);
  // 0.1 s into the shake. The tween is asked for instead of a position, since the offset at a
  // given moment of a shake is not something to pin down.
  EXPECT_TRUE(h.engine.tweens().running(h.object("Banner"), kip::TweenKind::ShakePosition));
  h.runThrough(2.0, kDt);
  EXPECT_NEAR(h.object("Banner").position().x, 0.0f, 1e-5);
  // The last frame before the parting at 3 s.
  h.runThrough(2.98, kDt);
  EXPECT_BANNER(h, 2, 2, 2, 2);
  h.runThrough(3.6, kDt);
  // Each element travels 5 units from the mark: 2 + 5 = 7 to the right, 2 - 5 = -3 to the left.
  EXPECT_BANNER(h, 7, -3, 7, 7);  // the bottom text parts to the left, the rest to the right

  // The replay (the stage manager's request after a death) comes back in from where they are.
  ReadyText::mveRdyTxt = true;
  // One frame is enough for the banner to see the request and clear it, so a single request gives
  // a single replay.
  h.runFrames(1, kDt);
  EXPECT_FALSE(ReadyText::mveRdyTxt);
  // The replay's own zero. The slide in, the rest and the parting are checked against it at the
  // same distances as in the first showing.
  const double replay = h.engine.time();
  h.runThrough(replay + 0.6, kDt);
  EXPECT_BANNER(h, 2, 2, 2, 2);
  h.runThrough(replay + 2.9, kDt);
  EXPECT_BANNER(h, 2, 2, 2, 2);
  h.runThrough(replay + 3.6, kDt);
  EXPECT_BANNER(h, 7, -3, 7, 7);
}

// With a 4 s slide the move-out at 3 s begins before the move-in has ended, so two tweens drive
// the same element for a second.
TEST(ReadyBanner, ALongSlideStillMovesOutAtThreeSecondsAndBothRunToTheirEnds) {
  GameHarness h;
  h.loadScene(bannerScene("4"));
  h.runThrough(3.0, kDt);
  const float atThree = bannerX(h).top;  // 12 - 10 * 3/4
  EXPECT_NEAR(atThree, 4.5f, 0.03f);
  // The move-in alone gives 12 - 8.75 = 3.25 here. The 0.1 tolerance leaves room for a frame of
  // lag, 0.05, and for one step of the move-out, 0.025.
  h.runThrough(3.5, kDt);
  // While both run, the move-in places the element and the move-out adds its step on top.
  EXPECT_NEAR(bannerX(h).top, 12 - 10 * 3.5f / 4, 0.1f);
  EXPECT_TRUE(h.engine.tweens().running(h.object("Top"), kip::TweenKind::MoveBy));
  // The move-in ends at 4 s on the mark; the rest of the move-out (3 of its 4 s) follows.
  h.runThrough(7.5, kDt);
  // The move-out runs from 3 s to 7 s. What it adds before 4 s is overwritten by the move-in, so
  // only three quarters of its 5 units remain: 2 + 3.75 = 5.75 and 2 - 3.75 = -1.75.
  EXPECT_BANNER(h, 5.75f, -1.75f, 5.75f, 5.75f);
}

// No life count is set here, so the test relies on the stage starting with enough lives to have
// some left after one death.
TEST(ReadyBanner, StageManagerReplaysItThreeSecondsAfterADeathThatLeavesLives) {
  // Through the real stage: the banner slides out at 3 s, just as Kip appears.
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runThrough(2.9, kDt);
  // The resting place is measured and not written down, so the stage's layout can change without
  // breaking the test.
  const float restX = h.object("ReadyTop").position().x;
  h.runThrough(3.1, kDt);
  EXPECT_FALSE(h.created("Prfb_plyr").empty());
  EXPECT_GT(h.object("ReadyTop").position().x, restX + 0.1f) << "leaving as Kip enters";
  AppManager::plyrDeth = true;
  const double death = h.engine.time();
  h.runThrough(death + 2.9, kDt);
  // MoveTo is the slide in. Checking that it is idle at 2.9 s and running at 3.1 s brackets the
  // moment of the replay.
  EXPECT_FALSE(h.engine.tweens().running(h.object("ReadyTop"), kip::TweenKind::MoveTo));
  h.runThrough(death + 3.1, kDt);
  EXPECT_TRUE(h.engine.tweens().running(h.object("ReadyTop"), kip::TweenKind::MoveTo)) << "replayed at 3 s";
  h.runThrough(death + 4.0, kDt);
  EXPECT_NEAR(h.object("ReadyTop").position().x, restX, 0.02f);
}

// ---------------------------------------------------------------- pause and leave

const char* kPauseScene = R"({"name": "P", "objects": [
  {"name": "Ctl", "components": [{"type": "GamePaused", "fields": {"PausIcn": "PauseIcon", "RmeIcon": "ResumeIcon",
    "SFX_ButtonPress": "Click", "backButton": "Leave", "pausDia": "Dialog"}}]},
  {"name": "PauseIcon"}, {"name": "ResumeIcon"}, {"name": "Leave", "active": false}, {"name": "Dialog"},
  {"name": "Mover", "position": [0, 0, 0]}]})";

class PauseHarness : public GameHarness {
 public:
  PauseHarness() {
    addMarkers({"Click"});
    loadScene(kPauseScene);
    runFrames(1, kDt);
  }
  GamePaused& pause() { return component<GamePaused>("Ctl"); }
  bool on(const char* name) { return object(name).activeSelf(); }
  void backKey(const char* key = "Escape") {
    engine.input().keyDown(key);
    runFrames(1, kDt);
    engine.input().keyUp(key);
    runFrames(1, kDt);
  }
  // Down and up between two frames: a quick tap that is never seen held.
  void tapKey(const char* key) {
    engine.input().keyDown(key);
    engine.input().keyUp(key);
  }
  // The phone's back button: down and up within one frame.
  void backButton() {
    engine.input().keyDown("Back");
    engine.input().keyUp("Back");
    runFrames(1, kDt);
  }
  // Time scale and what is shown: pause icon, resume icon, dialog, leave question.
  std::string state() {
    return std::to_string(static_cast<int>(engine.timeScale())) + (on("PauseIcon") ? "P" : "-") +
           (on("ResumeIcon") ? "R" : "-") + (on("Dialog") ? "D" : "-") + (on("Leave") ? "L" : "-");
  }
};

TEST(PauseDialog, StateTable) {
  struct Step {
    const char* what;
    const char* expected;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"pause and resume", {{"start", "1P---"}, {"button", "0-RD-"}, {"button", "1P---"}}},
      {"back key asks, stay hides the question", {{"back", "0P--L"}, {"stay", "1P---"}}},
      {"the letter e asks too", {{"back-e", "0P--L"}, {"stay", "1P---"}}},
      {"a tap within one frame asks", {{"tap", "0P--L"}, {"stay", "1P---"}}},
      {"a tap of e within one frame asks", {{"tap-e", "0P--L"}, {"stay", "1P---"}}},
      {"a tap while paused does nothing", {{"button", "0-RD-"}, {"tap", "0-RD-"}}},
      {"back key while paused does nothing", {{"button", "0-RD-"}, {"back", "0-RD-"}, {"button", "1P---"}}},
      {"pause button while asked resumes with the question still up",
       {{"back", "0P--L"}, {"button", "1P--L"}, {"stay", "1P---"}}},
      {"stay while paused resumes behind the open dialog", {{"button", "0-RD-"}, {"stay", "1-RD-"}}},
      {"stay while running changes nothing shown", {{"stay", "1P---"}}},
      {"the phone's back button asks, and again answers no", {{"phone-back", "0P--L"}, {"phone-back", "1P---"}}},
      {"the phone's back button asks again after the no", {{"phone-back", "0P--L"}, {"phone-back", "1P---"}, {"phone-back", "0P--L"}}},
      {"the phone's back button while paused does nothing", {{"button", "0-RD-"}, {"phone-back", "0-RD-"}, {"button", "1P---"}}},
  };
  for (const auto& c : cases) {
    PauseHarness h;
    for (const Step& s : c.steps) {
      const std::string what = s.what;
      if (what == "button") h.pause().ButtonPressed();
      if (what == "back") h.backKey();
      if (what == "back-e") h.backKey("e");
      if (what == "tap") h.tapKey("Escape");
      if (what == "tap-e") h.tapKey("e");
      if (what == "phone-back") h.backButton();
      if (what == "stay") h.pause().NotExitPressed();
      h.runFrames(1, kDt);
      EXPECT_EQ(h.state(), s.expected) << c.name << ", after " << what;
    }
  }
}

// The keys the pause dialog's footer names ("M: sound on / off") must do what it says while the
// dialog is open, on every stage: a player reads the help where it is shown.
TEST(PauseDialog, EveryKeyItsFooterNamesWorksWhileItIsOpen) {
  for (int i = 1; i <= 8; ++i) {
    const std::string stage = "Stage" + std::to_string(i);
    SCOPED_TRACE(stage);
    GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow(stage, error)) << error;
    h.runThrough(3.5, kDt);
    h.component<GamePaused>("PauseCtl").ButtonPressed();
    h.runFrames(1, kDt);
    ASSERT_TRUE(h.object("PauseDialog").activeInHierarchy());
    const std::string footer = h.object("PauseKeys").text()->text;
    // "KEY: what it does", the entries parted by runs of spaces.
    std::vector<std::string> keys;
    for (std::size_t at = 0; (at = footer.find(':', at)) != std::string::npos; ++at) {
      const std::size_t from = footer.rfind("  ", at);
      const std::size_t start = from == std::string::npos ? 0 : footer.find_first_not_of(' ', from);
      keys.push_back(footer.substr(start, at - start));
    }
    ASSERT_FALSE(keys.empty()) << footer;
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      auto tap = [&](const char* name) {
        h.engine.input().keyDown(name);
        h.runFrames(1, kDt);
        h.engine.input().keyUp(name);
        h.runFrames(1, kDt);
      };
      if (key == "M") {
        const bool offBefore = h.object("PauseSoundOff").activeSelf();
        tap("m");
        EXPECT_NE(h.object("PauseSoundOff").activeSelf(), offBefore) << "M switches the sound";
        tap("m");
      } else if (key == "Esc") {
        tap("Escape");
        EXPECT_TRUE(h.object("LeaveDialog").activeInHierarchy()) << "Esc asks whether to leave";
      } else {
        ADD_FAILURE() << "the footer names a key this test does not know: " << footer;
      }
    }
  }
}

TEST(PauseDialog, EveryAnswerAndPressClicksAndLeavingLoadsTheTitleRunning) {
  PauseHarness h;
  h.pause().ButtonPressed();
  // Sets time running again, which the next step needs: the back key is ignored while the game is
  // paused.
  h.pause().NotExitPressed();
  h.backKey();
  EXPECT_EQ(h.created("Click").size(), 2u) << "the back key itself makes no sound";
  AppManager::inPly = true;
  h.pause().ExitPressed();
  // Checked before the next frame: time runs again from the press itself, not only once the title
  // has loaded.
  EXPECT_EQ(h.engine.timeScale(), 1.0f);
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.sceneName(), "Tite");
  EXPECT_EQ(h.created("Click").size(), 3u);
  EXPECT_TRUE(AppManager::inPly) << "left as it was";
}

// A stage asks for its fast frame rate; the title and menus after it run at the engine's own,
// instead of spinning a phone's processor at the stage's rate.
TEST(StageFrameRate, AStageRunsAtItsOwnRateAndTheSceneAfterItAtTheDefault) {
  GameHarness h;
  const int standard = h.engine.targetFrameRate();
  // The test can tell the two rates apart only if the engine's own is lower than the stage's 600.
  ASSERT_LT(standard, 600);
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.targetFrameRate(), 600);
  // Unlike loadSceneNow, this only asks for the scene. The change comes in the frames that follow,
  // which is why the name is checked before the rate.
  h.engine.loadScene("Tite");
  h.runFrames(2, kDt);
  ASSERT_EQ(h.engine.sceneName(), "Tite");
  EXPECT_EQ(h.engine.targetFrameRate(), standard);
  h.engine.loadScene("Stage2");
  h.runFrames(2, kDt);
  ASSERT_EQ(h.engine.sceneName(), "Stage2");
  EXPECT_EQ(h.engine.targetFrameRate(), 600) << "the next stage asks again";
}

TEST(PauseDialog, ABackKeyStillHeldWhenLeavingDoesNotFreezeTheTitle) {
  PauseHarness h;
  // backKey() would release the key again, so the press is made by hand and left down across the
  // change of scene.
  h.engine.input().keyDown("Escape");
  h.runFrames(1, kDt);
  h.pause().ExitPressed();  // answered while the key is still down
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.sceneName(), "Tite");
  EXPECT_EQ(h.engine.timeScale(), 1.0f);
}

TEST(PauseDialog, GameTimeDelayedCallsAndTweensStandStillWhilePerFrameStepsRun) {
  PauseHarness h;
  h.engine.tween(h.object("Mover"), kip::TweenKind::MoveTo, {{"x", 10}, {"time", 1}, {"easetype", 21}});
  h.component<GamePaused>("Ctl").invoke("checkPauseStatus", 0.5);  // a delayed call waiting to come due
  // Leaves 0.3 s of the delayed call and 0.8 s of the tween to go when the pause begins.
  h.runThrough(0.2, kDt);
  h.pause().ButtonPressed();
  h.runFrames(1, kDt);
  const double t = h.engine.time();
  const float x = h.object("Mover").position().x;
  // Two seconds' worth of frames, more than either the call or the tween had left, so both would
  // have finished if the pause did not hold them.
  h.runFrames(100, kDt);
  EXPECT_DOUBLE_EQ(h.engine.time(), t);
  EXPECT_FLOAT_EQ(h.object("Mover").position().x, x);
  EXPECT_EQ(h.engine.pendingCalls(), 1u);
  h.backKey();  // per-frame steps still run: the key is read (and ignored while paused)
  EXPECT_FALSE(h.on("Leave"));
  h.pause().ButtonPressed();
  // 0.8 s of game time, past the 0.3 s the call was still waiting for. The clock is then compared
  // with 0.7 to leave room for a frame or so.
  h.runFrames(40, kDt);
  EXPECT_GT(h.engine.time(), t + 0.7);
  EXPECT_EQ(h.engine.pendingCalls(), 0u);
  EXPECT_GT(h.object("Mover").position().x, x);
}

TEST(PauseDialog, LosingFocusPausesBehindTheDialogUntilThePlayerResumes) {
  PauseHarness h;
  // Has the same outcome as the pause button, so the same button press brings the game back below.
  h.engine.input().setFocused(false);
  h.runFrames(1, kDt);
  EXPECT_EQ(h.state(), "0-RD-");
  h.engine.input().setFocused(true);
  h.runFrames(5, kDt);
  EXPECT_EQ(h.state(), "0-RD-") << "coming back does not resume by itself";
  h.pause().ButtonPressed();
  h.runFrames(1, kDt);
  EXPECT_EQ(h.state(), "1P---");
  // Losing focus while the leave question is up keeps the question.
  h.backKey();
  h.engine.input().setFocused(false);
  h.runFrames(1, kDt);
  EXPECT_EQ(h.state(), "0P--L");
}

// A stage left while its music plays: the window's return brings the sounds back (as the runner
// does), but the stage keeps them still until the player resumes; a pause by the button, or a
// leave answered NO, is not the away pause and leaves the music alone.
TEST(PauseDialog, AStageLeftStaysSilentUntilThePlayerPicksItUp) {
  const kip::SoundBank bank = kip::test::bankFrom(
      R"({"sounds": {"tune": {"loop": true, "voices": [{"wave": "triangle", "notes": "C4:1"}]}}})");
  const struct {
    const char* how;
    void (*resume)(PauseHarness&);
  } resumes[] = {{"the resume button", [](PauseHarness& h) { h.pause().ButtonPressed(); }},
                 {"leaving for the title", [](PauseHarness& h) { h.pause().ExitPressed(); }}};
  for (const auto& r : resumes) {
    SCOPED_TRACE(r.how);
    PauseHarness h;
    auto audio = kip::makeHeadlessAudio(bank);
    h.engine.setAudio(audio.get());
    const kip::SourceId tune = audio->play("tune", true, true);
    h.engine.input().setFocused(false);
    audio->pauseAll();
    h.runFrames(1, kDt);
    h.engine.input().setFocused(true);
    audio->resumeAll();  // the window is back
    h.runFrames(3, kDt);
    EXPECT_EQ(audio->state(tune), kip::SourceState::Paused) << "silent behind the dialog";
    EXPECT_EQ(h.state(), "0-RD-");
    r.resume(h);
    EXPECT_EQ(audio->state(tune), kip::SourceState::Playing);
    h.runFrames(3, kDt);
    EXPECT_EQ(audio->state(tune), kip::SourceState::Playing) << "and it stays on";
    h.engine.setAudio(nullptr);
  }
  PauseHarness h;
  auto audio = kip::makeHeadlessAudio(bank);
  h.engine.setAudio(audio.get());
  const kip::SourceId tune = audio->play("tune", true, true);
  h.pause().ButtonPressed();
  h.runFrames(3, kDt);
  EXPECT_EQ(audio->state(tune), kip::SourceState::Playing) << "the pause button does not silence the stage";
  h.pause().ButtonPressed();
  h.backKey();
  h.pause().NotExitPressed();
  h.runFrames(3, kDt);
  EXPECT_EQ(audio->state(tune), kip::SourceState::Playing);
  h.engine.setAudio(nullptr);
}

// ---------------------------------------------------------------- a player's title

// What a player's run shows on the title: the developers' test button only in a developer's
// run; the key hints from the start where there is a keyboard, and on a touch device only once
// a key has been pressed (then for good, in the stages too).
TEST(PlayersTitle, TheTestButtonIsADevelopersAndKeyHintsWaitForAKeyboard) {
  const struct {
    bool developer, keyboard;
  } runs[] = {{true, true}, {false, true}, {false, false}, {true, false}};
  for (const auto& r : runs) {
    SCOPED_TRACE(std::string(r.developer ? "developer" : "player") + (r.keyboard ? ", keyboard" : ", touch"));
    GameHarness h;
    h.engine.setDeveloperRun(r.developer);
    h.engine.input().setKeyboardKnown(r.keyboard);
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow("Tite", error)) << error;
    h.runFrames(2, kDt);
    EXPECT_EQ(h.object("TestBtn").activeInHierarchy(), r.developer);
    const auto hintShown = [&](const char* name) { return h.object(name).localScale().y > 0.5f; };
    EXPECT_EQ(hintShown("TitleKeys"), r.keyboard);
    h.engine.input().setKeyboardKnown(true);  // a key of a keyboard was pressed (SdlInput)
    h.runFrames(1, kDt);
    EXPECT_TRUE(hintShown("TitleKeys")) << "a keyboard is known";
    EXPECT_FLOAT_EQ(h.object("TitleKeys").localScale().x, 1.0f) << "its own scale is back";
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    h.runFrames(2, kDt);
    ASSERT_TRUE(h.engine.clickButton(h.object("PauseBtn")));
    h.runFrames(1, kDt);
    ASSERT_TRUE(h.object("PauseDialog").activeInHierarchy());
    EXPECT_TRUE(hintShown("PauseKeys")) << "known in the stage too";
  }
  // In a stage on a touch device, the pause dialog's hint waits as the title's does.
  GameHarness h;
  h.engine.input().setKeyboardKnown(false);
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runFrames(2, kDt);
  ASSERT_TRUE(h.engine.clickButton(h.object("PauseBtn")));
  h.runFrames(1, kDt);
  ASSERT_TRUE(h.object("PauseDialog").activeInHierarchy());
  EXPECT_LT(h.object("PauseKeys").localScale().y, 0.01f);
}

// ---------------------------------------------------------------- scene buttons

TEST(SceneButtons, LoadScreenClicksDipsAndLoadsThreeQuartersOfASecondLater) {
  GameHarness h;
  h.addMarkers({"Click"});
  h.loadScene(R"({"name": "S", "objects": [{"name": "Btn", "components": [{"type": "LoadScreen",
    "fields": {"sceneName": "Tite", "SFX_PressedButton": "Click"}}]}]})");
  h.runThrough(0.1, kDt);
  const double pressed = h.engine.time();
  // The operation is called by name, without going through the input. Both calls click and both
  // schedule a load.
  h.engine.findByName("Btn")->findComponent("LoadScreen")->callOperation("loadScene");
  h.engine.findByName("Btn")->findComponent("LoadScreen")->callOperation("loadScene");  // twice: one load
  EXPECT_EQ(h.created("Click").size(), 2u);
  h.runThrough(pressed + 0.1, kDt);
  EXPECT_LT(h.object("Btn").localScale().x, 0.9f) << "dipped";
  EXPECT_FLOAT_EQ(h.object("Btn").localScale().z, 1.0f);
  // A frame or so short of the 0.75 s delay, so the old scene must still be there.
  h.runThrough(pressed + 0.72, kDt);
  EXPECT_EQ(h.engine.sceneName(), "S");
  h.runThrough(pressed + 0.8, kDt);
  EXPECT_EQ(h.engine.sceneName(), "Tite");
  // Scene events also record the loading of "S", so only those for the title are counted.
  auto titleLoads = [&] {
    std::vector<nlohmann::json> found;
    for (auto& e : h.events("scene"))
      if (e["name"] == "Tite") found.push_back(e);
    return found;
  };
  const auto scenes = titleLoads();
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_NEAR(scenes[0]["t"].get<double>(), pressed + 0.75, kDt + 1e-6);
  h.runThrough(pressed + 2, kDt);
  EXPECT_EQ(titleLoads().size(), 1u) << "the second load died with the old scene";
}

TEST(SceneButtons, LoadAskedForWhilePausedWaitsForGameTime) {
  GameHarness h;
  h.loadScene(R"({"name": "S", "objects": [{"name": "Btn", "components": [{"type": "LoadScreen",
    "fields": {"sceneName": "Tite", "SFX_PressedButton": null}}]}]})");
  h.runFrames(1, kDt);
  h.engine.setTimeScale(0);
  h.engine.findByName("Btn")->findComponent("LoadScreen")->callOperation("loadScene");
  // Four seconds' worth of frames, over five times the delay, in which game time does not move.
  // The button has no sound set here, so the press also has to work without one.
  h.runFrames(200, kDt);
  EXPECT_EQ(h.engine.sceneName(), "S");
  h.engine.setTimeScale(1);
  // 0.8 s of game time, just over the full 0.75 s delay.
  h.runFrames(40, kDt);
  EXPECT_EQ(h.engine.sceneName(), "Tite");
}

TEST(SceneButtons, QuitAndTheTimedLoad) {
  GameHarness h;
  h.loadScene(R"({"name": "S", "objects": [{"name": "Quit", "components": [{"type": "LeaveApp"}]},
    {"name": "Timer", "components": [{"type": "AutoLodScn", "fields": {"sceneName": "Tite", "dly": 1.5}}]}]})");
  h.runThrough(1.45, kDt);
  EXPECT_EQ(h.engine.sceneName(), "S");
  // Quitting is only noted as a request. The engine can still be stepped, and the timed load at
  // 1.5 s still arrives afterwards.
  h.engine.findByName("Quit")->findComponent("LeaveApp")->callOperation("leave");
  EXPECT_TRUE(h.engine.quitRequested());
  h.runThrough(1.6, kDt);
  EXPECT_EQ(h.engine.sceneName(), "Tite");
}

TEST(SceneButtons, PressedLookWhileHeldAndBackOnRelease) {
  GameHarness h;
  h.loadScene(R"({"name": "S", "objects": [{"name": "Btn", "position": [0, 0, 0], "scale": 2,
    "image": {"size": [2, 1], "color": "#ffffff"}, "button": {"size": [2, 1], "component": "BtnPrssd", "operation": "none"},
    "components": [{"type": "BtnPrssd"}]}]})");
  // This pixel lands on the button, which sits at the origin.
  h.engine.input().pressPrimary({960, 540});
  h.runFrames(1, kDt);
  EXPECT_LT(h.object("Btn").localScale().x, 2.0f);
  EXPECT_LT(h.object("Btn").image()->color.r, 1.0f);
  h.runFrames(3, kDt);
  EXPECT_LT(h.object("Btn").localScale().x, 2.0f) << "held down";
  h.engine.input().releasePrimary({960, 540});
  h.runFrames(1, kDt);
  // The button starts at scale 2 so that a release that reset it to 1, instead of to its own
  // scale, would fail.
  EXPECT_FLOAT_EQ(h.object("Btn").localScale().x, 2.0f);
  EXPECT_FLOAT_EQ(h.object("Btn").image()->color.r, 1.0f);
  // A press outside leaves it alone.
  h.engine.input().pressPrimary({100, 100});
  h.runFrames(1, kDt);
  EXPECT_FLOAT_EQ(h.object("Btn").localScale().x, 2.0f);
}

// ---------------------------------------------------------------- music and the sound switch

class MusicHarness : public GameHarness {
 public:
  // Gives the engine a headless audio built on the real sound list, so tests can ask what is
  // playing without a sound device. A constructor cannot use a fatal ASSERT, so a failed load is
  // reported and the test goes on.
  MusicHarness() {
    std::string error;
    EXPECT_TRUE(bank.load(std::filesystem::path(KIP_SOURCE_DIR) / "assets/sounds/sounds.json", &error)) << error;
    audio = kip::makeHeadlessAudio(bank);
    engine.setAudio(audio.get());
  }
  void loadMusicScene() {
    loadScene(R"({"name": "M", "objects": [{"name": "Music", "components": [{"type": "MusManager", "fields": {
      "StgMus": "SFX_StgMus", "PwrActvMus": "SFX_PwrActvMus", "SFX_ClrMusc0": "SFX_ClrMusc0",
      "SFX_ClrMusc1": "SFX_ClrMusc1", "freBmbBnsMusic": "SFX_freBmbBnsMusic"}}]}]})");
    runFrames(1, kDt);
  }
  // Looked up afresh on each call, because the bonus music removes this object. The result is null
  // from then on, and stagePlaying() then answers false.
  kip::Object* stageMusic() { return engine.findByName("StageMusic"); }
  bool stagePlaying() { return stageMusic() && engine.soundPlaying(*stageMusic()); }
  // Members are destroyed in reverse order, so the audio goes before the bank it was made from.
  kip::SoundBank bank;
  std::unique_ptr<kip::Audio> audio;
};

TEST(Music, StageMusicFromTheStartAndBackSixSecondsAfterEachPowerRequest) {
  MusicHarness h;
  MusManager::plyPwrActvMusic = true;  // left alone at the start: served in the first frames
  MusManager::plyClrMusic = true;      // cleared at the start
  h.loadMusicScene();
  EXPECT_TRUE(h.created("SFX_ClrMusc0").empty());
  ASSERT_EQ(h.created("SFX_PwrActvMus").size(), 1u);
  EXPECT_FALSE(h.stagePlaying());
  // The start of the frame that served the request, from which the 6 s are counted.
  const double first = h.engine.time() - kDt;
  // A second ball 2 s later: a second power tune, and two returns of the stage music pending.
  h.runThrough(first + 2.0, kDt);
  MusManager::plyPwrActvMusic = true;
  h.runFrames(1, kDt);
  EXPECT_EQ(h.created("SFX_PwrActvMus").size(), 2u);
  h.runThrough(first + 5.9, kDt);
  EXPECT_FALSE(h.stagePlaying());
  h.runThrough(first + 6.1, kDt);
  EXPECT_TRUE(h.stagePlaying()) << "the first return comes while the second power mode still runs";
  EXPECT_NE(h.engine.findByName("PowerMusic"), nullptr) << "the manager never removes a power tune itself";
  // The second return is due at about 2 + 6 = 8 s. It finds the stage music already playing and
  // must leave it so, and with no calls pending both returns are spent.
  h.runThrough(first + 8.1, kDt);
  EXPECT_TRUE(h.stagePlaying());
  EXPECT_EQ(h.engine.pendingCalls(), 0u);
}

TEST(Music, ClearJingleInTwoPartsAndTheBonusMusicReplacesTheTunes) {
  MusicHarness h;
  h.loadMusicScene();
  EXPECT_TRUE(h.stagePlaying());
  MusManager::plyClrMusic = true;
  h.runFrames(1, kDt);
  const double clear = h.engine.time() - kDt;
  EXPECT_FALSE(MusManager::plyClrMusic);
  EXPECT_FALSE(h.stagePlaying());
  EXPECT_EQ(h.created("SFX_ClrMusc0").size(), 1u);
  // 1.48 s and 1.52 s lie one frame to either side of the second part's start at 1.5 s.
  h.runThrough(clear + 1.48, kDt);
  EXPECT_TRUE(h.created("SFX_ClrMusc1").empty());
  h.runThrough(clear + 1.52, kDt);
  EXPECT_EQ(h.created("SFX_ClrMusc1").size(), 1u);
  // No power mode ever: only the stage music goes.
  MusManager::Sta_freBmbBnsMusic = true;
  h.runFrames(1, kDt);
  // Stricter than stagePlaying() being false, which a merely stopped tune would satisfy too: the
  // object itself must be gone.
  EXPECT_EQ(h.stageMusic(), nullptr);
  EXPECT_EQ(h.created("SFX_freBmbBnsMusic").size(), 1u);
}

TEST(Music, BonusRequestRemovesThePowerTuneToo) {
  MusicHarness h;
  h.loadMusicScene();
  MusManager::plyPwrActvMusic = true;
  h.runFrames(1, kDt);
  // The power tune has to exist first, or its absence after the bonus request would prove nothing.
  ASSERT_NE(h.engine.findByName("PowerMusic"), nullptr);
  MusManager::Sta_freBmbBnsMusic = true;
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.findByName("PowerMusic"), nullptr);
  EXPECT_EQ(h.stageMusic(), nullptr);
  EXPECT_NE(h.engine.findByName("BonusMusic"), nullptr);
}

TEST(SoundSwitch, KeyMTogglesTheMuteAndTheNextRunRemembersIt) {
  // Made once, outside the loop, so that the second run opens what the first one stored.
  const auto dir = kiptest::freshDir("prefs");
  for (int run = 0; run < 2; ++run) {
    MusicHarness h;
    kip::Preferences prefs = kip::Preferences::open(dir);
    // Set before the scene loads, so the switch can find the stored choice when it starts.
    h.engine.setPreferences(&prefs);
    h.loadScene(R"({"name": "S", "objects": [{"name": "Sw", "components": [{"type": "MuteTgl", "fields": {
      "sndOnIcn": "On", "sndOffIcn": "Off", "SFX_ButtonPress": null}}]}, {"name": "On"}, {"name": "Off"}]})");
    h.runFrames(1, kDt);
    if (run == 0) {
      EXPECT_FALSE(h.audio->muted());
      h.engine.input().keyDown("m");
      h.runFrames(1, kDt);
      EXPECT_TRUE(h.audio->muted());
      // The fallback is the opposite of the expected value, so the check passes only if the value
      // was really stored. The read after unmuting uses 1 for the same reason.
      EXPECT_EQ(prefs.getInt(MuteTgl::kMutedKey, 0), 1);
    } else {
      EXPECT_TRUE(h.audio->muted()) << "remembered";
      EXPECT_FALSE(h.object("On").activeSelf());
      EXPECT_TRUE(h.object("Off").activeSelf());
      h.engine.findByName("Sw")->findComponent("MuteTgl")->callOperation("tglMute");
      EXPECT_FALSE(h.audio->muted());
      EXPECT_EQ(prefs.getInt(MuteTgl::kMutedKey, 1), 0);
    }
  }
}

}  // namespace
