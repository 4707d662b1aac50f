// The windowed input path under SDL's dummy video driver: events pushed into SDL's queue go
// through the renderer's logical-size mapping as a real mouse's or finger's do, and must land
// on the logical pixel under them at any window size and shape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "app/SdlInput.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "game/player/PlyrCtrl.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/View.h"
#include "platform/render/Window.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using kip::Vec2;

class SdlInputTest : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 0); }

  static SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, Uint32 ms, Uint32 window = 0) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.timestamp = ms;
    e.tfinger.windowID = window;
    return e;
  }

  kip::SpriteLibrary sprites_;
  kip::Engine engine_{kip::ComponentRegistry{}, std::filesystem::path(KIP_SOURCE_DIR) / "assets"};
  app::SdlInput input_;
};

// Window points and the logical pixels drawn under them, worked out by hand: the 1920x1080 view
// scaled to fit, centred between black bars, y turned upwards. SDL reports whole window pixels
// and truncates its mapping, so a point lands within one window pixel's worth of logical pixels.
TEST_F(SdlInputTest, PointerAndTouchLandOnTheLogicalPixelDrawnUnderThemAtEveryWindowSize) {
  const struct {
    int w, h;
    int x, y;       // window pixel, y down
    Vec2 logical;   // y up
    float slack;    // logical pixels per window pixel, and a little
  } cases[] = {
      // Same size: one to one, only y turns over.
      {1920, 1080, 500, 200, {500, 880}, 1.1f},
      {1920, 1080, 1900, 1070, {1900, 10}, 1.1f},
      // Two thirds: 1.5 logical pixels per window pixel.
      {1280, 720, 640, 360, {960, 540}, 1.6f},
      {1280, 720, 300, 150, {450, 855}, 1.6f},
      {1280, 720, 0, 0, {0, 1080}, 1.6f},
      // A third.
      {640, 360, 100, 50, {300, 930}, 3.1f},
      // Square: 1000/1920 wide, 562 pixels of view between bars of 219 above and below.
      {1000, 1000, 500, 500, {960, 540.5f}, 2.1f},
      {1000, 1000, 250, 300, {480, 924.5f}, 2.1f},
      {1000, 1000, 0, 219, {0, 1080}, 2.1f},
      // Wide: 800/1080 high, 1422 pixels of view between bars of 789 left and right.
      {3000, 800, 789, 400, {0, 540}, 1.5f},
      {3000, 800, 2100, 100, {1770, 945}, 1.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    std::string error;
    auto window = kip::Window::open("Kip test", sprites_, &error, c.w, c.h);
    ASSERT_NE(window, nullptr) << error;
    const Uint32 id = SDL_GetWindowID(window->sdlWindow());
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = id;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.state = SDL_PRESSED;
    press.button.x = c.x;
    press.button.y = c.y;
    ASSERT_EQ(SDL_PushEvent(&press), 1);
    input_.feed(engine_, *window);
    const Vec2 got = engine_.input().pointer();
    EXPECT_TRUE(engine_.input().primaryPressed());
    EXPECT_NEAR(got.x, c.logical.x, c.slack);
    EXPECT_NEAR(got.y, c.logical.y, c.slack);
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    release.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&release), 1);
    input_.feed(engine_, *window);
    engine_.input().beginFrame();

    // A finger at the same place, reported normalised over the window.
    const float fx = static_cast<float>(c.x) / static_cast<float>(c.w), fy = static_cast<float>(c.y) / static_cast<float>(c.h);
    SDL_Event down = finger(SDL_FINGERDOWN, 5, fx, fy, 0, id);
    ASSERT_EQ(SDL_PushEvent(&down), 1);
    input_.feed(engine_, *window);
    ASSERT_EQ(engine_.input().touches().size(), 1u);
    const Vec2 touched = engine_.input().touches()[0].position;
    EXPECT_NEAR(touched.x, c.logical.x, c.slack) << "touch";
    EXPECT_NEAR(touched.y, c.logical.y, c.slack) << "touch";
    SDL_Event up = finger(SDL_FINGERUP, 5, fx, fy, 0, id);
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    input_.feed(engine_, *window);
    engine_.input().beginFrame();
  }
}

TEST_F(SdlInputTest, TheFirstFingerStaysTheTouchUntilItLifts) {
  kip::Input& in = engine_.input();
  input_.apply(finger(SDL_FINGERDOWN, 1, 0.25f, 0.5f, 1000), in);
  input_.apply(finger(SDL_FINGERDOWN, 2, 0.75f, 0.5f, 1010), in);
  input_.apply(finger(SDL_FINGERMOTION, 2, 0.8f, 0.5f, 1020), in);
  ASSERT_EQ(in.touches().size(), 1u);
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 480);
  input_.apply(finger(SDL_FINGERUP, 2, 0.8f, 0.5f, 1030), in);
  EXPECT_TRUE(in.primaryHeld());
  EXPECT_EQ(in.touches()[0].phase, kip::TouchPhase::Began);
  input_.apply(finger(SDL_FINGERMOTION, 1, 0.3f, 0.5f, 1040), in);
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 576);
  input_.apply(finger(SDL_FINGERUP, 1, 0.3f, 0.5f, 1050), in);
  EXPECT_FALSE(in.primaryHeld());
  EXPECT_EQ(in.touches()[0].phase, kip::TouchPhase::Ended);
  // Once it lifted, the next finger is the touch.
  in.beginFrame();
  input_.apply(finger(SDL_FINGERDOWN, 2, 0.75f, 0.5f, 3000), in);
  ASSERT_EQ(in.touches().size(), 1u);
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 1440);
  // A window that loses the focus may never hear of the lift: the touch is cancelled there.
  SDL_Event away{};
  away.type = SDL_WINDOWEVENT;
  away.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  input_.apply(away, in);
  EXPECT_EQ(in.touches()[0].phase, kip::TouchPhase::Cancelled);
  EXPECT_FALSE(in.primaryHeld());
  in.beginFrame();
  input_.apply(finger(SDL_FINGERDOWN, 3, 0.25f, 0.5f, 4000), in);
  ASSERT_EQ(in.touches().size(), 1u);
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 480);
}

TEST_F(SdlInputTest, QuickTapsAtOnePlaceCountUpAndAnythingElseStartsAgain) {
  kip::Input& in = engine_.input();
  Uint32 now = 10000;
  // A tap at (x, y) normalised, `gap` ms after the last event, held `hold` ms; its tap count.
  auto tap = [&](float x, float y, Uint32 gap, Uint32 hold = 80, float driftTo = -1) {
    now += gap;
    input_.apply(finger(SDL_FINGERDOWN, 7, x, y, now), in);
    const int taps = in.touches().at(0).tapCount;
    if (driftTo >= 0) input_.apply(finger(SDL_FINGERMOTION, 7, driftTo, y, now + hold / 2), in);
    now += hold;
    input_.apply(finger(SDL_FINGERUP, 7, driftTo >= 0 ? driftTo : x, y, now), in);
    in.beginFrame();
    return taps;
  };
  EXPECT_EQ(tap(0.5f, 0.5f, 0), 1);
  EXPECT_EQ(tap(0.5f, 0.5f, 150), 2);
  EXPECT_EQ(tap(0.505f, 0.5f, 150), 3);  // a finger never comes down twice on one pixel
  EXPECT_EQ(tap(0.5f, 0.5f, 1000), 1);   // too late
  EXPECT_EQ(tap(0.8f, 0.5f, 100), 1);    // elsewhere
  EXPECT_EQ(tap(0.8f, 0.5f, 100, 900), 2);
  EXPECT_EQ(tap(0.8f, 0.5f, 100), 1);    // after a long press
  EXPECT_EQ(tap(0.8f, 0.5f, 100, 80, 0.3f), 2);
  EXPECT_EQ(tap(0.3f, 0.5f, 100), 1);    // after a drag
}

// A quick flick: the button (or finger) goes down and up between two frames, as a 16 ms swipe
// does. The game must still see a press where it began and a release where it ended, and Kip
// must fly off along it.
TEST(SdlInputFlick, APressAndReleaseWithinOneFrameStillFlingsKip) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  const struct {
    const char* name;
    bool finger;
  } cases[] = {{"mouse", false}, {"finger", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playertest::GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    h.runUntil(3.2);
    kip::Object* kip = h.engine.findWithTag("Player");
    ASSERT_NE(kip, nullptr);
    auto* ctrl = kip->getComponent<PlyrCtrl>();
    ASSERT_NE(ctrl, nullptr);
    kip::SpriteLibrary sprites;
    auto window = kip::Window::open("Kip test", sprites, &error, 1920, 1080);
    ASSERT_NE(window, nullptr) << error;
    const Uint32 id = SDL_GetWindowID(window->sdlWindow());

    // 400 logical pixels to the right, at mid height (window pixels match logical ones here).
    const int fromX = 500, toX = 900, y = 540;
    SDL_Event down{}, up{};
    if (c.finger) {
      for (SDL_Event* e : {&down, &up}) {
        e->tfinger.touchId = 1;
        e->tfinger.fingerId = 3;
        e->tfinger.y = 0.5f;
        e->tfinger.windowID = id;
      }
      down.type = SDL_FINGERDOWN;
      down.tfinger.x = fromX / 1920.0f;
      up.type = SDL_FINGERUP;
      up.tfinger.x = toX / 1920.0f;
      up.tfinger.timestamp = 16;
    } else {
      for (SDL_Event* e : {&down, &up}) {
        e->button.windowID = id;
        e->button.button = SDL_BUTTON_LEFT;
        e->button.y = y;
      }
      down.type = SDL_MOUSEBUTTONDOWN;
      down.button.state = SDL_PRESSED;
      down.button.x = fromX;
      up.type = SDL_MOUSEBUTTONUP;
      up.button.state = SDL_RELEASED;
      up.button.x = toX;
    }
    ASSERT_EQ(SDL_PushEvent(&down), 1);
    ASSERT_EQ(SDL_PushEvent(&up), 1);

    // The window's frames, as the windowed runner drives them.
    const float vxBefore = kip->body()->velocity().x;
    app::SdlInput input;
    for (int frame = 0; frame < 4; ++frame) {
      input.feed(h.engine, *window);
      h.runFrames(1);
    }
    EXPECT_GT(kip->body()->velocity().x, vxBefore + 0.1f) << "Kip flies off to the right";
    // A 400-pixel drag, halved in the air: never the zero force of a drag with no length. (A
    // lifted finger then pushes once more from where it lifted, with no length: that one is 0.)
    if (!c.finger) {
      EXPECT_GE(ctrl->mveFrce, 400.0f / 18000.0f * 0.5f - 1e-6f);
      EXPECT_GT(PlyrCtrl::currentSwipe.x, 0.9f);
    }
  }
}

// The back key tapped quickly, down and up between two frames, through SDL's own queue: the
// stage must still stop and ask whether to leave, as it does for a key held over a frame.
TEST(SdlInputKeys, ABackKeyPressedAndReleasedWithinOneFrameAsksToLeave) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  const struct {
    const char* name;
    SDL_Keycode key;
  } cases[] = {{"Escape", SDLK_ESCAPE}, {"the letter e", SDLK_e}, {"a phone's back key", SDLK_AC_BACK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playertest::GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    h.runUntil(3.2);
    kip::SpriteLibrary sprites;
    auto window = kip::Window::open("Kip test", sprites, &error, 640, 360);
    ASSERT_NE(window, nullptr) << error;
    SDL_Event down{}, up{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.sym = c.key;
    down.key.windowID = SDL_GetWindowID(window->sdlWindow());
    up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&down), 1);
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    app::SdlInput input;
    input.feed(h.engine, *window);
    EXPECT_FALSE(h.engine.input().keyHeld("Escape") || h.engine.input().keyHeld("e")) << "up again before the frame";
    h.runFrames(1);
    EXPECT_EQ(h.engine.timeScale(), 0.0f);
    EXPECT_TRUE(h.engine.findByName("LeaveDialog")->activeSelf());
    // The next frame the tap is over; the question stays until it is answered.
    input.feed(h.engine, *window);
    h.runFrames(3);
    EXPECT_TRUE(h.engine.findByName("LeaveDialog")->activeSelf());
    EXPECT_EQ(h.engine.timeScale(), 0.0f);
  }
}

// Leaving the game, as the window hears of it: SDL's own window events, pushed into its queue and
// read by the runner's input, as a desktop's focus change or a minimise delivers them. Losing the
// focus stops the stage behind the pause dialog; coming back leaves it waiting there; minimising
// silences the game and restoring brings its music back.
TEST(SdlWindowEvents, FocusLossAndMinimiseReachTheStageThroughSdlsQueue) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  playertest::GameHarness h;
  kip::SoundBank bank;
  std::string error;
  ASSERT_TRUE(bank.load(std::filesystem::path(KIP_SOURCE_DIR) / "assets/sounds/sounds.json", &error)) << error;
  auto audio = kip::makeHeadlessAudio(bank);
  h.engine.setAudio(audio.get());
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runUntil(3.2);
  ASSERT_NE(h.engine.findWithTag("Player"), nullptr);

  kip::SpriteLibrary sprites;
  auto window = kip::Window::open("Kip test", sprites, &error, 1280, 720);
  ASSERT_NE(window, nullptr) << error;
  const Uint32 id = SDL_GetWindowID(window->sdlWindow());
  app::SdlInput input;
  // Whatever the window said of itself when it opened (shown, focus gained) goes first.
  input.feed(h.engine, *window);
  h.runFrames(1);
  ASSERT_EQ(h.engine.timeScale(), 1.0f);
  ASSERT_TRUE(h.engine.input().focused());

  kip::Object* dialog = h.engine.findByName("PauseDialog");
  ASSERT_NE(dialog, nullptr);
  auto musicPlaying = [&] {
    kip::Object* music = h.engine.findByName("StageMusic");
    return music && h.engine.soundPlaying(*music);
  };
  ASSERT_TRUE(musicPlaying());
  ASSERT_FALSE(dialog->activeInHierarchy());

  const struct {
    const char* what;
    Uint8 event;
    bool focused;
    float timeScale;
    bool dialogShown;
    bool music;
  } steps[] = {
      // Left, the stage stays silent until the player resumes it, whatever the window does.
      {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, false, 0.0f, true, false},
      {"focus back", SDL_WINDOWEVENT_FOCUS_GAINED, true, 0.0f, true, false},
      {"minimised", SDL_WINDOWEVENT_MINIMIZED, false, 0.0f, true, false},
      {"restored", SDL_WINDOWEVENT_RESTORED, false, 0.0f, true, false},
      {"focus back again", SDL_WINDOWEVENT_FOCUS_GAINED, true, 0.0f, true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = step.event;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    input.feed(h.engine, *window);
    h.runFrames(2);
    EXPECT_EQ(h.engine.input().focused(), step.focused);
    EXPECT_EQ(h.engine.timeScale(), step.timeScale);
    EXPECT_EQ(dialog->activeInHierarchy(), step.dialogShown);
    EXPECT_EQ(musicPlaying(), step.music);
  }
  // The player resumes: the stage runs and its music plays again.
  h.engine.findByName("PauseCtl")->findComponent("GamePaused")->callOperation("ButtonPressed");
  h.runFrames(2);
  EXPECT_EQ(h.engine.timeScale(), 1.0f);
  EXPECT_FALSE(dialog->activeInHierarchy());
  EXPECT_TRUE(musicPlaying());
}

// Leaving and coming back reach the game together when no frame ran in between (a hidden page,
// a phone app in the background): through SDL's queue, the stage must still see the loss in a
// frame of its own and stop behind its dialog.
TEST(SdlInputAway, ALossAndRegainWaitingInOneFramePauseTheStage) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  const struct {
    const char* name;
    std::vector<std::pair<Uint32, Uint8>> events;  // type, window event
  } cases[] = {
      {"focus lost and gained", {{SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST}, {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED}}},
      {"minimised and restored",
       {{SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED}, {SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESTORED},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED}}},
      {"app to the background and back", {{SDL_APP_WILLENTERBACKGROUND, 0}, {SDL_APP_DIDENTERFOREGROUND, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playertest::GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    h.runUntil(3.2);
    kip::SpriteLibrary sprites;
    auto window = kip::Window::open("Kip test", sprites, &error, 1280, 720);
    ASSERT_NE(window, nullptr) << error;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    app::SdlInput input;
    input.feed(h.engine, *window);
    h.runFrames(1);
    ASSERT_EQ(h.engine.timeScale(), 1.0f);
    for (const auto& [type, windowEvent] : c.events) {
      SDL_Event e{};
      e.type = type;
      e.window.windowID = SDL_GetWindowID(window->sdlWindow());
      e.window.event = windowEvent;
      ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    for (int frame = 0; frame < 4; ++frame) {
      input.feed(h.engine, *window);
      h.runFrames(1);
    }
    EXPECT_TRUE(h.engine.input().focused()) << "the regain came a frame later";
    EXPECT_EQ(h.engine.timeScale(), 0.0f) << "the stage stopped";
    EXPECT_TRUE(h.object("PauseDialog").activeSelf()) << "behind the pause dialog";
  }
}

// On a touch device the key hints wait for a keyboard: a key of one, through SDL's queue, makes
// it known; keys the web page's name field types (the phone's own keyboard) press keys all the
// same but leave it unknown.
TEST_F(SdlInputTest, OnlyAKeyboardsKeyMakesTheKeyboardKnown) {
  std::string error;
  auto window = kip::Window::open("Kip test", sprites_, &error, 640, 360);
  ASSERT_NE(window, nullptr) << error;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  kip::Input& in = engine_.input();
  in.setKeyboardKnown(false);
  for (const bool down : {true, false}) {
    SDL_Event typed{};
    typed.type = app::SdlInput::typedKeyEvent();
    typed.user.code = SDLK_z;
    typed.user.data1 = down ? &typed : nullptr;
    ASSERT_EQ(SDL_PushEvent(&typed), 1);
  }
  input_.feed(engine_, *window);
  EXPECT_TRUE(in.keyPressed("z")) << "the typed key is pressed";
  EXPECT_FALSE(in.keyHeld("z")) << "and let go";
  EXPECT_FALSE(in.keyboardKnown());
  in.beginFrame();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = SDL_GetWindowID(window->sdlWindow());
  key.key.state = SDL_PRESSED;
  key.key.keysym.sym = SDLK_x;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  input_.feed(engine_, *window);
  EXPECT_TRUE(in.keyPressed("x"));
  EXPECT_TRUE(in.keyboardKnown());
}

}  // namespace
