// The windowed input path under SDL's dummy video driver: events pushed into SDL's queue go
// through the renderer's logical-size mapping as a real mouse's or finger's do, and must land
// on the logical pixel under them at any window size and shape.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/SdlInput.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/View.h"
#include "platform/render/Window.h"

namespace {

using kip::Vec2;

class SdlInputTest : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 0); }

  // Where logical pixel `l` (y up) is drawn in a window of w x h, in window pixels.
  static Vec2 windowPoint(int w, int h, Vec2 l) {
    const kip::Letterbox box = kip::letterboxFor(w, h);
    return {static_cast<float>(box.x) + l.x * box.scale, static_cast<float>(box.y) + (kip::kLogicalHeight - l.y) * box.scale};
  }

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

TEST_F(SdlInputTest, PointerAndTouchLandOnTheLogicalPixelDrawnUnderThemAtEveryWindowSize) {
  const struct {
    int w, h;
  } sizes[] = {{1280, 720}, {1920, 1080}, {640, 360}, {1000, 1000}, {3000, 800}};
  const Vec2 targets[] = {{960, 540}, {100, 980}, {1800, 60}};
  for (const auto& size : sizes) {
    std::string error;
    auto window = kip::Window::open("Kip test", sprites_, &error, size.w, size.h);
    ASSERT_NE(window, nullptr) << error;
    const Uint32 id = SDL_GetWindowID(window->sdlWindow());
    // One logical pixel is this many window pixels, so SDL's whole-pixel positions are this near.
    const float slack = 1.5f * kip::kLogicalWidth / static_cast<float>(kip::letterboxFor(size.w, size.h).width) + 0.5f;
    for (const Vec2 target : targets) {
      const Vec2 at = windowPoint(size.w, size.h, target);
      SDL_Event press{};
      press.type = SDL_MOUSEBUTTONDOWN;
      press.button.windowID = id;
      press.button.button = SDL_BUTTON_LEFT;
      press.button.state = SDL_PRESSED;
      press.button.x = static_cast<int>(at.x);
      press.button.y = static_cast<int>(at.y);
      ASSERT_EQ(SDL_PushEvent(&press), 1);
      input_.feed(engine_, *window);
      const Vec2 got = engine_.input().pointer();
      EXPECT_TRUE(engine_.input().primaryPressed());
      EXPECT_NEAR(got.x, target.x, slack) << size.w << "x" << size.h;
      EXPECT_NEAR(got.y, target.y, slack) << size.w << "x" << size.h;
      SDL_Event release = press;
      release.type = SDL_MOUSEBUTTONUP;
      release.button.state = SDL_RELEASED;
      ASSERT_EQ(SDL_PushEvent(&release), 1);
      input_.feed(engine_, *window);
      engine_.input().beginFrame();

      // A finger at the same place, reported normalised over the window.
      SDL_Event down = finger(SDL_FINGERDOWN, 5, at.x / size.w, at.y / size.h, 0, id);
      ASSERT_EQ(SDL_PushEvent(&down), 1);
      input_.feed(engine_, *window);
      ASSERT_EQ(engine_.input().touches().size(), 1u);
      const Vec2 touched = engine_.input().touches()[0].position;
      EXPECT_NEAR(touched.x, target.x, slack) << "touch in " << size.w << "x" << size.h;
      EXPECT_NEAR(touched.y, target.y, slack) << "touch in " << size.w << "x" << size.h;
      SDL_Event up = finger(SDL_FINGERUP, 5, at.x / size.w, at.y / size.h, 0, id);
      ASSERT_EQ(SDL_PushEvent(&up), 1);
      input_.feed(engine_, *window);
      engine_.input().beginFrame();
    }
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

}  // namespace
