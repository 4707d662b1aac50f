// Every stage must be readable at a glance: the lit bomb, the HUD's texts and icons and the pause
// button stand out from whatever backdrop the stage paints behind them. Each stage is played a
// few seconds into its first life and drawn by the offscreen renderer, as --screenshot draws it;
// each element's pixels are found by drawing it alone, and each of them is held against the
// typical colour of the ring of pixels around it (WCAG's relative-luminance contrast). An icon
// with a dark outline and a light fill is seen by whichever part stands out, so an element counts
// by the contrast that at least a quarter of its pixels reach. WCAG asks 3:1 of icons and of
// large text; the HUD's texts are under its large size on a phone (0.44 units of a 1080-pixel
// screen is about 13 points there), so they are held to its 4.5:1 for ordinary text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/DrawList.h"
#include "platform/render/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteLibrary.h"

#include "tests/game/PlayerTestKit.h"

namespace {

constexpr double kIconContrast = 3.0;
constexpr double kTextContrast = 4.5;
// Seconds into the stage: Kip is in play, the banner has gone, the first bomb is lit.
constexpr double kShotTime = 4.5;
// The ring: pixels up to this far (logical pixels) outside the element.
constexpr int kRingWidth = 6;

// WCAG relative luminance of an sRGB colour.
double channel(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(kip::Rgba8 p) { return 0.2126 * channel(p.r) + 0.7152 * channel(p.g) + 0.0722 * channel(p.b); }
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

double median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

bool sameItem(const kip::DrawItem& a, const kip::DrawItem& b) {
  return a.kind == b.kind && a.layer == b.layer && a.sprite == b.sprite && a.text == b.text &&
         a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
         a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b && a.color.a == b.color.a &&
         a.scale.x == b.scale.x && a.scale.y == b.scale.y;
}

struct Measure {
  int core = 0;           // pixels the element covers (nearly) opaquely
  double element = 0.0;   // luminance of the quarter's pixel, as the frame shows it
  double ring = 0.0;      // median luminance of the pixels around it
  double ratio = 0.0;     // the contrast at least a quarter of its pixels reach against the ring
};

class StageShot {
 public:
  explicit StageShot(kip::Engine& engine) : engine_(engine) {
    std::string error;
    EXPECT_TRUE(sprites_.loadDirectory(std::filesystem::path(KIP_SOURCE_DIR) / "assets" / "sprites", &error)) << error;
    renderer_ = kip::makeOffscreenRenderer(sprites_, kip::kLogicalWidth, kip::kLogicalHeight, &error);
    EXPECT_NE(renderer_, nullptr) << error;
    engine_.buildDrawList(all_);
    frame_ = render(all_, engine_.background());
  }
  bool ready() const { return renderer_ != nullptr && frame_.width > 0; }
  const kip::PixelImage& frame() const { return frame_; }

  // The element is `object` with its children, as the frame draws them.
  Measure measure(kip::Object& object) {
    const bool was = object.activeSelf();
    object.setActive(false);
    kip::DrawList without;
    engine_.buildDrawList(without);
    object.setActive(was);
    // The draw list keeps its order, so what the object adds is what the shorter list lacks.
    kip::DrawList mine;
    std::size_t j = 0;
    for (const auto& item : all_) {
      if (j < without.size() && sameItem(item, without[j])) ++j;
      else mine.push_back(item);
    }
    // Alone over black and over white: the difference is how much of the backdrop shows through.
    const kip::PixelImage onBlack = render(mine, {0, 0, 0, 1});
    const kip::PixelImage onWhite = render(mine, {1, 1, 1, 1});
    const int w = frame_.width, h = frame_.height;
    std::vector<float> cover(static_cast<std::size_t>(w) * h, 0.0f);
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const kip::Rgba8 b = onBlack.at(x, y), wh = onWhite.at(x, y);
        const int through = std::max({wh.r - b.r, wh.g - b.g, wh.b - b.b});
        const float a = 1.0f - static_cast<float>(through) / 255.0f;
        cover[static_cast<std::size_t>(y) * w + x] = a;
        if (a > 0.02f) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    Measure m;
    if (x1 < 0) return m;
    std::vector<double> inside, around;
    auto covered = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && cover[static_cast<std::size_t>(y) * w + x] > 0.02f;
    };
    for (int y = std::max(0, y0 - kRingWidth); y <= std::min(h - 1, y1 + kRingWidth); ++y)
      for (int x = std::max(0, x0 - kRingWidth); x <= std::min(w - 1, x1 + kRingWidth); ++x) {
        const float a = cover[static_cast<std::size_t>(y) * w + x];
        if (a >= 0.6f) {
          inside.push_back(luminance(frame_.at(x, y)));
          continue;
        }
        if (a > 0.02f) continue;  // an edge: partly the element, partly what is behind it
        bool near = false;
        for (int dy = -kRingWidth; dy <= kRingWidth && !near; ++dy)
          for (int dx = -kRingWidth; dx <= kRingWidth && !near; ++dx) near = covered(x + dx, y + dy);
        if (near) around.push_back(luminance(frame_.at(x, y)));
      }
    m.core = static_cast<int>(inside.size());
    m.ring = median(around);
    if (inside.empty() || around.empty()) return m;
    // Most distinct first; the pixel a quarter of the way down is the contrast that much reaches.
    const double ring = m.ring;
    std::sort(inside.begin(), inside.end(), [&](double a, double b) { return contrast(a, ring) > contrast(b, ring); });
    m.element = inside[inside.size() / 4];
    m.ratio = contrast(m.element, ring);
    return m;
  }

 private:
  kip::PixelImage render(const kip::DrawList& items, kip::Color background) {
    kip::PixelImage out;
    if (!renderer_) return out;
    renderer_->draw(items, background);
    std::string error;
    EXPECT_TRUE(renderer_->captureFrame(out, &error)) << error;
    return out;
  }

  kip::Engine& engine_;
  kip::SpriteLibrary sprites_;
  std::unique_ptr<kip::Renderer> renderer_;
  kip::DrawList all_;
  kip::PixelImage frame_;
};

// What a player has to read during play. The pause button is its icon, measured against what is
// around it: its own plate, which lets the stage show through.
struct HudPart {
  const char* name;
  double floor;
};
const HudPart kHudObjects[] = {{"ScoreLabel", kTextContrast}, {"ScoreText", kTextContrast}, {"BestLabel", kTextContrast},
                               {"BestText", kTextContrast},   {"TimesOne", kTextContrast},  {"Life0", kIconContrast},
                               {"Life1", kIconContrast},      {"Life2", kIconContrast},     {"PauseIcon", kIconContrast}};

std::vector<std::string> stageNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 8; ++i) names.push_back("Stage" + std::to_string(i));
  return names;
}

class StageReadability : public testing::TestWithParam<std::string> {};

TEST_P(StageReadability, LitBombHudAndPauseButtonStandOutFromTheBackdrop) {
  const std::string scene = GetParam();
  ASSERT_TRUE(std::filesystem::exists(std::string(KIP_SOURCE_DIR) + "/assets/scenes/" + scene + ".json"));
  playertest::GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow(scene, error)) << error;
  h.runUntil(kShotTime);
  StageShot shot(h.engine);
  ASSERT_TRUE(shot.ready());

  struct Element {
    std::string name;
    kip::Object* object;
    double floor;
  };
  std::vector<Element> elements;
  for (const HudPart& part : kHudObjects) {
    kip::Object* o = h.engine.findByName(part.name);
    ASSERT_NE(o, nullptr) << part.name;
    ASSERT_TRUE(o->activeInHierarchy()) << part.name << " is shown during play";
    elements.push_back({part.name, o, part.floor});
  }
  // The lit bomb is the fuse's flame and the glowing bomb under it.
  const auto fuses = h.engine.findAllWithTag("Bmbfuse");
  ASSERT_EQ(fuses.size(), 1u) << "one bomb is lit";
  elements.push_back({"lit bomb", fuses.front().get(), kIconContrast});

  auto check = [&](StageShot& on, const Element& e) {
    const Measure m = on.measure(*e.object);
    char line[160];
    std::snprintf(line, sizeof line, "%s: %.2f:1 (element %.3f, around %.3f, %d px)", e.name.c_str(), m.ratio,
                  m.element, m.ring, m.core);
    EXPECT_GT(m.core, 40) << line << ": too little of it is drawn to be seen";
    EXPECT_GE(m.ratio, e.floor) << scene << " " << line;
    std::printf("%s %s\n", scene.c_str(), line);
  };
  for (const auto& e : elements) check(shot, e);

  // The higher multipliers show in the same place once a coin is taken, as MultipManage shows them.
  kip::Object& one = h.object("TimesOne");
  for (const char* name : {"TimesTwo", "TimesThree"}) {
    kip::Object& shown = h.object(name);
    ASSERT_FALSE(shown.activeSelf()) << name << " waits for a coin";
    one.setActive(false);
    shown.setActive(true);
    StageShot withCoins(h.engine);
    check(withCoins, {name, &shown, kTextContrast});
    shown.setActive(false);
    one.setActive(true);
  }
}

// The pause dialog's settings read on its panel, whatever stage shows through it.
TEST_P(StageReadability, PauseDialogSettingsReadOnTheirPanel) {
  playertest::GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow(GetParam(), error)) << error;
  h.runUntil(kShotTime);
  h.object("PauseDialog").setActive(true);
  StageShot shot(h.engine);
  ASSERT_TRUE(shot.ready());
  for (const char* name : {"PauseMusicName", "PauseMusicValue", "PauseMusicDownLabel", "PauseMusicUpLabel",
                           "PauseEffectsName", "PauseEffectsValue", "PauseEffectsDownLabel", "PauseEffectsUpLabel",
                           "PauseMotionBtnLabel"}) {
    const Measure m = shot.measure(h.object(name));
    EXPECT_GT(m.core, 20) << name;
    EXPECT_GE(m.ratio, kTextContrast) << GetParam() << " " << name << ": " << m.ratio << ":1";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStage, StageReadability, testing::ValuesIn(stageNames()),
                         [](const testing::TestParamInfo<std::string>& row) { return row.param; });

// The measure itself, on a fixture whose answer is known: a white square on mid grey, and the
// same square on a near-white backdrop, which must read as unreadable.
TEST(StageReadabilityMeasure, TellsAWhiteSquareOnGreyFromOneOnNearWhite) {
  struct Case {
    const char* backdrop;
    double expected;
  };
  for (const Case c : {Case{"#808080", 3.95}, Case{"#f0f0f0", 1.14}}) {
    SCOPED_TRACE(c.backdrop);
    playertest::GameHarness h;
    h.loadScene(std::string(R"({"name": "Probe", "background": ")") + c.backdrop +
                R"(", "objects": [{"name": "Square", "position": [0, 0, 0], "image": {"size": [1, 1], "color": "#ffffff", "ui": true}}]})");
    h.runFrames(1);
    StageShot shot(h.engine);
    ASSERT_TRUE(shot.ready());
    const Measure m = shot.measure(h.object("Square"));
    EXPECT_NEAR(m.core, 100 * 100, 400);
    EXPECT_NEAR(m.ratio, c.expected, 0.05);
  }
}

}  // namespace
