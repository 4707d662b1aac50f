// The window under SDL's dummy video driver: it opens with no display, draws, maps the pointer
// and keeps its fullscreen keys to itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/render/SpriteLibrary.h"
#include "platform/render/View.h"
#include "platform/render/Window.h"

namespace kip {
namespace {

// Opens a real Window of 1280x720 on SDL's dummy driver for each test, then draws through its
// renderer or feeds it hand-made events. Drawing and pointer mapping work in the 1920x1080 logical
// view, whatever the window's size. handleEvent returns true for events the game should get and
// false for those the window used up. The sprite library is declared before the window, so it
// outlives the renderer inside it.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // CTest sets this already; running the binary by hand should not need a display either.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    std::string error;
    ASSERT_TRUE(sprites_.addFromText("red", "ppu 1\npalette\nr #ff0000\nrows\nr\n", &error)) << error;
    window_ = Window::open("Kip test", sprites_, &error, 1280, 720);
    ASSERT_NE(window_, nullptr) << error;
  }

  static SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    // Zeroed first, so that no field a handler might read is left undefined.
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return event;
  }

  SpriteLibrary sprites_;
  std::unique_ptr<Window> window_;
};

TEST_F(WindowTest, DrawsAndScreenshotsTheLogicalView) {
  DrawItem item;
  item.sprite = "red";
  window_->renderer().draw({item}, {0.0f, 0.0f, 1.0f, 1.0f});
  window_->renderer().present();
  PixelImage frame;
  std::string error;
  ASSERT_TRUE(window_->renderer().captureFrame(frame, &error)) << error;
  // The logical size, not the window's 1280x720.
  EXPECT_EQ(frame.width, 1920);
  EXPECT_EQ(frame.height, 1080);
  EXPECT_EQ(frame.at(960, 540), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(frame.at(100, 100), (Rgba8{0, 0, 255, 255}));
}

TEST_F(WindowTest, MapsWindowPixelsToLogicalPixelsWithYUp) {
  // The scale is 1920 / 1280 = 1.5: x is 640 * 1.5 = 960 and y is 1080 - 360 * 1.5 = 540. The
  // bottom row, 720, gives y 0.
  const Vec2 centre = window_->renderer().windowToLogical(640, 360);
  EXPECT_NEAR(centre.x, 960.0f, 1.0f);
  EXPECT_NEAR(centre.y, 540.0f, 1.0f);
  const Vec2 corner = window_->renderer().windowToLogical(0, 720);
  EXPECT_NEAR(corner.x, 0.0f, 1.0f);
  EXPECT_NEAR(corner.y, 0.0f, 1.0f);
}

// A window on a high-density screen has more drawable pixels than window units; the letterbox is
// laid out in drawable pixels while points come in window units. SDL's dummy driver always gives
// the two the same size, so the window's mapper is asked directly with the sizes such a screen
// reports, and every expected point is worked out by hand.
TEST(WindowMapping, HighDensityWindowsMapWindowUnitsThroughTheDrawable) {
  const struct {
    const char* what;
    int windowW, windowH, outputW, outputH;
    float x, y;
    Vec2 logical;
  } cases[] = {
      {"plain 1280x720", 1280, 720, 1280, 720, 640, 360, {960, 540}},
      {"twice as dense: the centre", 1280, 720, 2560, 1440, 640, 360, {960, 540}},
      {"twice as dense: the top left", 1280, 720, 2560, 1440, 0, 0, {0, 1080}},
      {"twice as dense: a quarter across", 1280, 720, 2560, 1440, 320, 90, {480, 945}},
      // 1500 drawable pixels wide: 0.78125 per logical pixel, 843 of view between bars of 328.
      {"square at one and a half: the centre", 1000, 1000, 1500, 1500, 500, 500, {960, 539.84f}},
      {"square at one and a half: off the centre", 1000, 1000, 1500, 1500, 100, 300, {192, 923.84f}},
      {"square at one and a half: on the top bar", 1000, 1000, 1500, 1500, 500, 100, {960, 1307.84f}},
      // 800 drawable pixels high: 1422 of view between bars of 789 left and right.
      {"wide at twice: the centre", 1500, 400, 3000, 800, 750, 200, {959.85f, 540}},
      {"wide at twice: near the top right", 1500, 400, 3000, 800, 1050, 50, {1769.85f, 945}},
  };
  for (const auto& c : cases) {
    const Vec2 got = windowToLogical(c.windowW, c.windowH, c.outputW, c.outputH, c.x, c.y);
    EXPECT_NEAR(got.x, c.logical.x, 0.02f) << c.what;
    EXPECT_NEAR(got.y, c.logical.y, 0.02f) << c.what;
  }
}

TEST_F(WindowTest, FullscreenKeysAreConsumedOthersPassThrough) {
  // The steps share one window and build on each other, so their order matters: each expected
  // state follows from the one before.
  const struct {
    const char* what;
    SDL_Event event;
    bool passesThrough;
    bool fullscreenAfter;
  } steps[] = {
      {"F11 down toggles on", key(SDL_KEYDOWN, SDLK_F11), false, true},
      {"F11 up is swallowed", key(SDL_KEYUP, SDLK_F11), false, true},
      {"Alt+Enter toggles off", key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT), false, false},
      {"Alt+keypad Enter toggles on", key(SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_RALT), false, true},
      {"plain Enter is the game's", key(SDL_KEYDOWN, SDLK_RETURN), true, true},
      {"Escape is the game's", key(SDL_KEYDOWN, SDLK_ESCAPE), true, true},
  };
  EXPECT_FALSE(window_->isFullscreen());
  for (const auto& step : steps) {
    EXPECT_EQ(window_->handleEvent(step.event), step.passesThrough) << step.what;
    EXPECT_EQ(window_->isFullscreen(), step.fullscreenAfter) << step.what;
  }
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  EXPECT_TRUE(window_->handleEvent(motion));
}

}  // namespace
}  // namespace kip
