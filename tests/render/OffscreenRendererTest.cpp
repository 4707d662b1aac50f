// Drawing checked by pixels on the offscreen renderer: the camera, depth order, blending,
// mirroring, letterboxing, text and screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/render/PngFile.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/View.h"

namespace kip {
namespace {

// Draws short lists of items on an offscreen renderer and reads single pixels back to prove where,
// in what order and in what colour they landed. The fixture keeps one sprite library and a
// 1920x1080 renderer built on it; a test hands its items to render, which draws and captures a
// frame, and at turns a world point into a pixel of that frame. Tests that need another output
// size or font build a second renderer with make on the same library. Expected colours are
// compared exactly, except where blending may round.
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};
// The grey background's 0.5 becomes 0.5 * 255 = 127.5, stored as 128, so a grey probe means that
// nothing covered the background there.
constexpr Rgba8 kGrey{128, 128, 128, 255};
constexpr Color kGreyBackground{0.5f, 0.5f, 0.5f, 1.0f};
constexpr Color kBlackBackground{0.0f, 0.0f, 0.0f, 1.0f};

// Every test sprite is one world unit square (100 logical pixels).
SpriteLibrary testSprites() {
  SpriteLibrary library;
  std::string error;
  // Four pixels a side at 4 pixels per unit give the one-unit square; %s takes the colour.
  const char* solid = "ppu 4\npalette\nc %s\nrows\ncccc\ncccc\ncccc\ncccc\n";
  for (const auto& [name, colour] : {std::pair{"red", "#ff0000"}, {"blue", "#0000ff"}, {"white", "#ffffff"}}) {
    char text[128];
    std::snprintf(text, sizeof text, solid, colour);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns the library.
    EXPECT_TRUE(library.addFromText(name, text, &error)) << error;
  }
  // Left half red, right half blue: shows which way it faces.
  EXPECT_TRUE(library.addFromText("halves", "ppu 2\npalette\nr #ff0000\nb #0000ff\nrows\nrb\nrb\n", &error)) << error;
  return library;
}

DrawItem sprite(const std::string& name, Vec3 position = {}) {
  DrawItem item;
  item.sprite = name;
  item.position = position;
  return item;
}

class OffscreenRendering : public testing::Test {
 protected:
  void SetUp() override { renderer_ = make(kLogicalWidth, kLogicalHeight); }

  // A failed creation is recorded here but still returned as null, so a test that makes its own
  // renderer has to ASSERT on the result before using it.
  std::unique_ptr<Renderer> make(int width, int height, const std::filesystem::path& font = kTextFontPath) {
    std::string error;
    auto renderer = makeOffscreenRenderer(sprites_, width, height, &error, font);
    EXPECT_NE(renderer, nullptr) << error;
    return renderer;
  }

  PixelImage render(const std::vector<DrawItem>& items, Color background = kGreyBackground) {
    return renderOn(*renderer_, items, background);
  }
  // The capture follows the draw because it reads back the frame last drawn; a failed capture
  // fails the test and returns an empty image.
  static PixelImage renderOn(Renderer& renderer, const std::vector<DrawItem>& items, Color background) {
    renderer.draw(items, background);
    PixelImage frame;
    std::string error;
    EXPECT_TRUE(renderer.captureFrame(frame, &error)) << error;
    return frame;
  }
  // The pixel under a world point on a 1920x1080 output.
  static Rgba8 at(const PixelImage& frame, Vec2 world) {
    const Vec2 logical = worldToLogical(world);
    // Logical y grows upwards while image rows grow downwards, hence the subtraction from the
    // height. World (0.45, 0.45) is logical (1005, 585) and so column 1005, row 495.
    return frame.at(static_cast<int>(std::floor(logical.x)), static_cast<int>(std::floor(kLogicalHeight - logical.y)));
  }

  // Declared before the renderer so that it is built first and destroyed last: the renderer draws
  // from this very library, and a sprite replaced here later shows up in its frames.
  SpriteLibrary sprites_ = testSprites();
  std::unique_ptr<Renderer> renderer_;
};

struct Probe {
  Vec2 world;
  Rgba8 expected;
};
// One item drawn alone, with the points that must show it and the points just outside that must
// still show the background.
struct PlacementCase {
  const char* what;
  DrawItem item;
  std::vector<Probe> probes;
};

// Works on a copy and returns it, so a case can be written as one expression. The change is a
// plain function pointer, which only a lambda without captures converts to.
DrawItem with(DrawItem item, void (*change)(DrawItem&)) {
  change(item);
  return item;
}

TEST_F(OffscreenRendering, PlacesItemsThroughTheCamera) {
  // Placement probes sit 0.05 units, or 5 pixels, either side of an expected edge. A one-unit
  // sprite at the origin ends at 0.5, so 0.45 is red and 0.55 is grey. Scale (2, 0.5) at (3, 2)
  // covers x 2 to 4 and y 1.75 to 2.25, so y 2.2 is inside and 2.3 outside.
  const std::vector<PlacementCase> cases = {
      {"centred on the origin, one unit wide", sprite("red"),
       {{{0.0f, 0.0f}, kRed}, {{0.45f, 0.45f}, kRed}, {{-0.45f, -0.45f}, kRed}, {{0.55f, 0.0f}, kGrey}, {{0.0f, -0.55f}, kGrey}}},
      {"y is up: bottom-left corner of the view", sprite("red", {-9.1f, -4.9f, 0.0f}),
       {{{-9.55f, -5.35f}, kRed}, {{-9.55f, 5.35f}, kGrey}, {{-8.55f, -4.9f}, kGrey}}},
      {"scale stretches around the centre", with(sprite("red", {3.0f, 2.0f, 0.0f}), [](DrawItem& i) { i.scale = {2.0f, 0.5f}; }),
       {{{3.95f, 2.0f}, kRed}, {{2.05f, 2.0f}, kRed}, {{3.0f, 2.2f}, kRed}, {{3.0f, 2.3f}, kGrey}, {{4.05f, 2.0f}, kGrey}}},
      {"colour multiplies the sprite", with(sprite("white"), [](DrawItem& i) { i.color = {0.0f, 1.0f, 0.0f, 1.0f}; }),
       {{{0.0f, 0.0f}, kGreen}}},
      {"rect fills its size times scale", with(sprite("", {1.0f, 1.0f, 0.0f}), [](DrawItem& i) {
         i.kind = DrawKind::Rect;
         // Size (2, 0.5) times scale (1, 2) gives 2 by 1 units around the centre (1, 1): x from 0
         // to 2, y from 0.5 to 1.5.
         i.size = {2.0f, 0.5f};
         i.scale = {1.0f, 2.0f};
         i.color = {0.0f, 0.0f, 1.0f, 1.0f};
       }),
       {{{1.95f, 1.45f}, kBlue}, {{0.05f, 0.55f}, kBlue}, {{2.05f, 1.0f}, kGrey}, {{1.0f, 1.55f}, kGrey}}},
      {"alpha zero draws nothing", with(sprite("red"), [](DrawItem& i) { i.color.a = 0.0f; }), {{{0.0f, 0.0f}, kGrey}}},
  };
  for (const PlacementCase& c : cases) {
    // Each case gets a frame of its own, so a leftover from the previous case would show up as a
    // wrong background pixel.
    const PixelImage frame = render({c.item});
    for (const Probe& p : c.probes) {
      EXPECT_EQ(at(frame, p.world), p.expected) << c.what << " at world (" << p.world.x << ", " << p.world.y << ")";
    }
  }
}

TEST_F(OffscreenRendering, SmallerZIsInFrontAndUiIsInFrontOfWorld) {
  // Puts every item on the same spot, so the centre pixel shows whichever was painted last.
  auto on = [](const char* name, float z, DrawLayer layer = DrawLayer::World) {
    DrawItem item = sprite(name, {0.0f, 0.0f, z});
    item.layer = layer;
    return item;
  };
  // Both list orders are tried for the same depths, because with one order alone a renderer that
  // ignored z could pass by luck. With equal z the list order decides. The layer outranks z: a Ui
  // item at z 5 still covers a World item at z -5.
  const struct {
    const char* what;
    std::vector<DrawItem> items;
    Rgba8 front;
  } cases[] = {
      {"near listed last", {on("blue", 1.0f), on("red", 0.0f)}, kRed},
      {"near listed first", {on("red", 0.0f), on("blue", 1.0f)}, kRed},
      {"negative z is nearer still", {on("red", -2.0f), on("blue", -1.0f)}, kRed},
      {"equal z: the later one", {on("red", 0.5f), on("blue", 0.5f)}, kBlue},
      {"equal z, other order", {on("blue", 0.5f), on("red", 0.5f)}, kRed},
      {"ui beats a nearer world item", {on("blue", 5.0f, DrawLayer::Ui), on("red", -5.0f)}, kBlue},
  };
  for (const auto& c : cases) EXPECT_EQ(at(render(c.items), {0.0f, 0.0f}), c.front) << c.what;
}

TEST_F(OffscreenRendering, AlphaBlendsOverWhatIsBehind) {
  DrawItem half = sprite("white");
  // White at half alpha over black gives 0.5 * 255 = 127.5 per channel; the tolerance of 2 leaves
  // room for how the blend rounds.
  half.color = {1.0f, 1.0f, 1.0f, 0.5f};
  const Rgba8 mixed = at(render({half}, kBlackBackground), {0.0f, 0.0f});
  for (const int channel : {mixed.r, mixed.g, mixed.b}) EXPECT_NEAR(channel, 128, 2);
  // The frame itself stays opaque: the item's alpha mixes colours but must not leak into the
  // output's alpha.
  EXPECT_EQ(mixed.a, 255);
}

// The same texture tinted twice in one frame: each copy keeps its own tint.
TEST_F(OffscreenRendering, EachItemKeepsItsOwnTint) {
  DrawItem left = sprite("white", {-1.0f, 0.0f, 0.0f});
  left.color = {0.0f, 1.0f, 0.0f, 1.0f};
  DrawItem right = sprite("white", {1.0f, 0.0f, 0.0f});
  right.color = {0.0f, 0.0f, 1.0f, 1.0f};
  // Both items must be in one frame: a tint stored on the shared texture and applied late would
  // give both copies the last colour.
  const PixelImage frame = render({left, right});
  EXPECT_EQ(at(frame, {-1.0f, 0.0f}), kGreen);
  EXPECT_EQ(at(frame, {1.0f, 0.0f}), kBlue);
}

TEST_F(OffscreenRendering, RotationAndNegativeScaleTurnTheSprite) {
  // Angles are in degrees. Turning about y narrows the sprite by the cosine: at 60 the half width
  // is 0.5 * 0.5 = 0.25, so 0.2 still hits and 0.3 misses, and at 90 nothing is left. Past 90 the
  // cosine is negative and the sprite is mirrored, so a negative x scale on top of 180 cancels
  // out. Turning about z by 90 takes the left half at (-0.25, 0) to (0, -0.25), which is why red
  // ends up at the bottom.
  const struct {
    const char* what;
    float rotationY;
    float rotationZ;
    Vec2 scale;
    std::vector<Probe> probes;
  } cases[] = {
      {"as drawn", 0, 0, {1, 1}, {{{-0.25f, 0}, kRed}, {{0.25f, 0}, kBlue}}},
      {"rotation y 180 mirrors", 180, 0, {1, 1}, {{{-0.25f, 0}, kBlue}, {{0.25f, 0}, kRed}}},
      {"negative x scale mirrors", 0, 0, {-1, 1}, {{{-0.25f, 0}, kBlue}, {{0.25f, 0}, kRed}}},
      {"mirrored twice faces forward", 180, 0, {-1, 1}, {{{-0.25f, 0}, kRed}, {{0.25f, 0}, kBlue}}},
      {"rotation y 60 squashes to half width", 60, 0, {1, 1},
       {{{-0.2f, 0}, kRed}, {{0.2f, 0}, kBlue}, {{-0.3f, 0}, kGrey}, {{0.3f, 0}, kGrey}}},
      {"rotation y 90 is edge-on", 90, 0, {1, 1}, {{{0, 0.25f}, kGrey}, {{0.02f, 0}, kGrey}}},
      {"rotation z 90 turns counter-clockwise", 0, 90, {1, 1}, {{{0, -0.25f}, kRed}, {{0, 0.25f}, kBlue}}},
      {"rotation z -90 turns clockwise", 0, -90, {1, 1}, {{{0, 0.25f}, kRed}, {{0, -0.25f}, kBlue}}},
  };
  for (const auto& c : cases) {
    DrawItem item = sprite("halves");
    item.rotationY = c.rotationY;
    item.rotationZ = c.rotationZ;
    item.scale = c.scale;
    const PixelImage frame = render({item});
    for (const Probe& p : c.probes) {
      EXPECT_EQ(at(frame, p.world), p.expected) << c.what << " at world (" << p.world.x << ", " << p.world.y << ")";
    }
  }
}

TEST_F(OffscreenRendering, LetterboxesIntoAnyOutputSize) {
  // The view keeps 16:9 and is centred. In 1000x1000 the scale is 1000 / 1920, the view is 562.5
  // pixels high and the bars take (1000 - 562.5) / 2 = 218.75, so row 219 is the first of the
  // view. In 2000x500 the view is about 888.9 wide, the side bars about 555.6, and column 556 is
  // the first. 960x540 has the same shape and needs no bars.
  const struct {
    int width;
    int height;
    std::vector<std::pair<int, int>> bars;  // output pixels that must stay black
    std::pair<int, int> inside;             // an output pixel showing the background
    std::pair<int, int> edge;               // the view's first pixel: logical (0, 1080)
  } cases[] = {
      {1000, 1000, {{500, 10}, {500, 990}, {10, 200}}, {10, 230}, {0, 219}},
      {2000, 500, {{10, 250}, {1990, 250}, {540, 250}}, {570, 10}, {556, 0}},
      {960, 540, {}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    auto renderer = make(c.width, c.height);
    // A fatal check, as the next lines dereference the renderer; the size checks below are fatal
    // too, since the probes index into the frame.
    ASSERT_NE(renderer, nullptr);
    const PixelImage frame = renderOn(*renderer, {sprite("red")}, kGreyBackground);
    ASSERT_EQ(frame.width, c.width);
    ASSERT_EQ(frame.height, c.height);
    for (const auto& [x, y] : c.bars) EXPECT_EQ(frame.at(x, y), kBlack) << c.width << "x" << c.height << " bar at " << x << "," << y;
    EXPECT_EQ(frame.at(c.inside.first, c.inside.second), kGrey) << c.width << "x" << c.height;
    EXPECT_EQ(frame.at(c.width / 2, c.height / 2), kRed) << c.width << "x" << c.height;

    // The output centre is the logical centre; the pixel after the bars is the view's top-left.
    const Vec2 centre = renderer->windowToLogical(c.width / 2, c.height / 2);
    EXPECT_NEAR(centre.x, 960.0f, 1.0f);
    EXPECT_NEAR(centre.y, 540.0f, 1.0f);
    const Vec2 edge = renderer->windowToLogical(c.edge.first, c.edge.second);
    // One output pixel spans about 1.9 to 2.2 logical pixels in these sizes, so a tolerance of
    // half a logical pixel catches a view that is off by a single output pixel.
    EXPECT_NEAR(edge.x, 0.0f, 0.5f);
    EXPECT_NEAR(edge.y, 1080.0f, 0.5f);
    for (const auto& [x, y] : c.bars) {
      // Points on a bar must not be clamped to the view's border. In 1000x1000, pixel (500, 10)
      // maps to a y of about 540 + 490 * 1.92 = 1481, which is above 1080 and so recognisably
      // outside.
      const Vec2 onBar = renderer->windowToLogical(x, y);
      EXPECT_TRUE(onBar.x < 0.0f || onBar.x > kLogicalWidth || onBar.y < 0.0f || onBar.y > kLogicalHeight)
          << "bar pixel " << x << "," << y << " maps into the view at " << onBar.x << "," << onBar.y;
    }
  }
}

// Lit pixels of a frame rendered over black: how many, and their bounding box.
struct Lit {
  int count = 0;
  // The box starts inside out, so the first lit pixel sets all four sides; with no lit pixel it
  // stays inverted and means nothing, so check count first.
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  bool onlyRed = true;
};
Lit litPixels(const PixelImage& frame) {
  Lit lit;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const Rgba8 p = frame.at(x, y);
      // Only exact black counts as unlit, so the faint rim of a smoothed glyph belongs to the box
      // as well.
      if (p.r == 0 && p.g == 0 && p.b == 0) continue;
      ++lit.count;
      lit.left = std::min(lit.left, x);
      lit.right = std::max(lit.right, x);
      lit.top = std::min(lit.top, y);
      lit.bottom = std::max(lit.bottom, y);
      // Red blended over black keeps green and blue at 0 however faint it is, so smoothed edges
      // don't spoil the flag.
      if (p.g != 0 || p.b != 0) lit.onlyRed = false;
    }
  }
  return lit;
}

DrawItem text(const std::string& words, Color colour = {1, 1, 1, 1}) {
  DrawItem item;
  item.kind = DrawKind::Text;
  item.text = words;
  // One world unit, which is 100 pixels on the 1920x1080 output; the size limits on the drawn text
  // rest on this.
  item.textHeight = 1.0f;
  item.color = colour;
  return item;
}

TEST_F(OffscreenRendering, TextIsDrawnCentredInItsColour) {
  const Lit lit = litPixels(render({text("KIP 1234", {1, 0, 0, 1})}, kBlackBackground));
  // Fatal and first, because the box and onlyRed say nothing useful about a frame without lit
  // pixels.
  ASSERT_GT(lit.count, 500) << "the text left almost no pixels";
  EXPECT_TRUE(lit.onlyRed);
  // The box is measured around the ink, not the line, and glyphs leave uneven space around it, so
  // its middle may miss the view's centre by a few pixels.
  EXPECT_NEAR((lit.left + lit.right) / 2.0, 960.0, 8.0);
  EXPECT_NEAR((lit.top + lit.bottom) / 2.0, 540.0, 12.0);
  EXPECT_LE(lit.bottom - lit.top, 100) << "glyphs are taller than the one-unit line";
  EXPECT_GT(lit.bottom - lit.top, 50) << "glyphs are far smaller than the one-unit line";
}

TEST_F(OffscreenRendering, UnchangedTextsRenderNoGlyphs) {
  render({text("score 10"), text("lives 3")});
  // textRenders adds up over the renderer's life, so an unchanged 2 after a later frame means both
  // texts came from the cache.
  EXPECT_EQ(renderer_->stats().textRenders, 2u);
  render({text("score 10"), text("lives 3")});
  EXPECT_EQ(renderer_->stats().textRenders, 2u) << "the same texts were rendered again";
  // Colour and alpha are applied when the glyphs are drawn, so the words must be found again
  // whatever their tint.
  render({text("score 10", {1, 0, 0, 0.5f}), text("lives 3")});
  EXPECT_EQ(renderer_->stats().textRenders, 2u) << "a colour change must reuse the glyphs";
  render({text("score 20"), text("lives 3")});
  // Only the changed text costs a render, 2 + 1 = 3; the unchanged one beside it is still reused.
  EXPECT_EQ(renderer_->stats().textRenders, 3u);
}

TEST_F(OffscreenRendering, TextsNoLongerShownAreForgotten) {
  auto small = make(192, 108);
  ASSERT_NE(small, nullptr);
  // A running score is the worst case for a text cache: 300 different texts, each shown for one
  // frame.
  for (int score = 0; score < 300; ++score) small->draw({text("score " + std::to_string(score))}, kBlackBackground);
  EXPECT_EQ(small->stats().textRenders, 300u);
  // The limit is loose on purpose: it proves that old texts are dropped without fixing when. At
  // least one must remain, since the last frame's text was just drawn.
  EXPECT_LT(small->stats().cachedTexts, 200u) << "every score ever shown is still held";
  EXPECT_GE(small->stats().cachedTexts, 1u);
}

TEST_F(OffscreenRendering, MissingFontSkipsTextsWithAWarning) {
  auto renderer = make(kLogicalWidth, kLogicalHeight, "/no/such/font.ttf");
  // A font that can't be loaded must not stop the renderer from being made; it costs only the
  // texts.
  ASSERT_NE(renderer, nullptr);
  DrawItem beside = sprite("red", {5.0f, 0.0f, 0.0f});
  const PixelImage frame = renderOn(*renderer, {text("hello"), beside}, kBlackBackground);
  EXPECT_EQ(at(frame, {0.0f, 0.0f}), kBlack);
  EXPECT_EQ(at(frame, {5.0f, 0.0f}), kRed) << "the rest of the frame must still be drawn";
  ASSERT_EQ(renderer->warnings().size(), 1u);
  EXPECT_NE(renderer->warnings()[0].find("/no/such/font.ttf"), std::string::npos) << renderer->warnings()[0];
}

TEST_F(OffscreenRendering, BadItemsAreSkippedAndReportedOnce) {
  std::vector<std::string> told;
  renderer_->setWarningSink([&](const std::string& message) { told.push_back(message); });
  DrawItem lost = sprite("no_such_sprite");
  // NaN compares false with everything, so an item with a NaN depth has no place in a
  // back-to-front order and has to be left out rather than sorted.
  DrawItem adrift = sprite("blue", {NAN, 0.0f, NAN});
  DrawItem huge = sprite("blue");
  // At 100 logical pixels per unit this is 1e11 pixels wide, far beyond the roughly 2.1e9 that a
  // 32-bit int can hold.
  huge.scale = {1e9f, 1e9f};
  huge.rotationZ = 30.0f;
  const std::vector<DrawItem> items = {lost, adrift, huge, sprite("red", {2.0f, 0.0f, 0.0f})};
  // The first of two identical frames, so that a repeated warning would show in told.
  render(items);
  const PixelImage frame = render(items);
  EXPECT_EQ(at(frame, {2.0f, 0.0f}), kRed);
  // The oversized blue item is centred here and would cover the whole view if it were drawn.
  EXPECT_EQ(at(frame, {0.0f, 0.0f}), kGrey);
  ASSERT_EQ(told.size(), 3u) << "each problem once, though drawn twice";
  // The warnings come in the order of the items, so told[0] to told[2] match lost, adrift and
  // huge.
  EXPECT_NE(told[0].find("\"no_such_sprite\""), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("not a number"), std::string::npos) << told[1];
  EXPECT_NE(told[2].find("too large"), std::string::npos) << told[2];
  EXPECT_EQ(renderer_->warnings(), told);
}

TEST_F(OffscreenRendering, ReplacedSpriteIsRedrawnWithItsNewPixels) {
  // Draws the old pixels first, so that whatever the renderer keeps for this name is already
  // filled when the sprite is replaced.
  render({sprite("red")});
  std::string error;
  // Adding under a name already in use succeeds and replaces the sprite. One pixel at 1 per unit
  // keeps the same world size.
  ASSERT_TRUE(sprites_.addFromText("red", "ppu 1\npalette\ng #00ff00\nrows\ng\n", &error)) << error;
  EXPECT_EQ(at(render({sprite("red")}), {0.0f, 0.0f}), kGreen);
}

TEST_F(OffscreenRendering, ScreenshotIsAPngOfTheLastFrame) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "kip_render_screenshot";
  // Clears what an interrupted earlier run may have left, so the files found later come from this
  // run.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto renderer = make(1000, 1000);
  ASSERT_NE(renderer, nullptr);

  std::string error;
  // Without a drawn frame there is nothing to save, and that is reported as an error instead of
  // writing an empty picture.
  EXPECT_FALSE(renderer->saveScreenshot(folder / "early.png", &error));
  EXPECT_NE(error.find("nothing has been drawn"), std::string::npos) << error;

  renderer->draw({sprite("blue")}, kGreyBackground);
  // Two frames with different sprites, so a screenshot of anything but the latest would be blue in
  // the middle.
  renderer->draw({sprite("red")}, kGreyBackground);
  ASSERT_TRUE(renderer->saveScreenshot(folder / "shot.png", &error)) << error;
  PixelImage shot;
  ASSERT_TRUE(loadPng(folder / "shot.png", shot, &error)) << error;
  PixelImage frame;
  ASSERT_TRUE(renderer->captureFrame(frame, &error)) << error;
  EXPECT_EQ(shot.width, 1000);
  EXPECT_EQ(shot.height, 1000);
  EXPECT_EQ(shot.at(500, 500), kRed);
  // The picture is the whole output, bars included: row 10 lies in the top bar, while row 300 is
  // past its end at 219.
  EXPECT_EQ(shot.at(500, 10), kBlack);
  EXPECT_EQ(shot.at(10, 300), kGrey);
  EXPECT_TRUE(shot.pixels == frame.pixels);

  // The parent folder isn't created on the way; the save fails and the error names the path.
  EXPECT_FALSE(renderer->saveScreenshot(folder / "missing" / "shot.png", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(folder);
}

TEST(OffscreenRenderer, RefusesAnUnusableSize) {
  SpriteLibrary library;
  // Zero, negative and far too large. Each must give null and an error that spells out the size,
  // such as "10x-5".
  for (const auto& [w, h] : {std::pair{0, 10}, {10, -5}, {100000, 10}}) {
    std::string error;
    EXPECT_EQ(makeOffscreenRenderer(library, w, h, &error), nullptr);
    EXPECT_NE(error.find(std::to_string(w) + "x" + std::to_string(h)), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kip
