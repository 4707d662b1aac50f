// The volume, motion and vibration controls share a small panel with other buttons, on the title and in
// every stage's pause dialog. Sized for a thumb they crowd each other, so what is checked here is
// what the frame shows: each control's drawn footprint (its plate, label, icon or text, measured
// in pixels of a real offscreen render) stays on screen, inside its panel, and clear of every
// other control there, and each button is a thumb's width (1.4 units) on its shorter side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/DrawList.h"
#include "platform/haptics/Haptics.h"
#include "platform/render/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteLibrary.h"

#include "tests/game/PlayerTestKit.h"

namespace {

constexpr double kShotTime = 2.0;
constexpr int kPixelsPerUnit = kip::kLogicalWidth * 10 / 192;  // 19.2 units across the frame
constexpr int kThumb = kPixelsPerUnit * 14 / 10 - 1;           // a pixel of anti-aliasing slack

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  bool meets(const Box& o) const { return !empty() && !o.empty() && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  bool within(const Box& o) const { return !empty() && x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << "," << b.y0 << " .. " << b.x1 << "," << b.y1 << "]";
}

bool sameItem(const kip::DrawItem& a, const kip::DrawItem& b) {
  return a.kind == b.kind && a.layer == b.layer && a.sprite == b.sprite && a.text == b.text &&
         a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
         a.size.x == b.size.x && a.size.y == b.size.y;
}

// Where an object, with its children, puts paint on the frame.
class Footprints {
 public:
  explicit Footprints(kip::Engine& engine) : engine_(engine) {
    std::string error;
    EXPECT_TRUE(sprites_.loadDirectory(std::filesystem::path(KIP_SOURCE_DIR) / "assets" / "sprites", &error)) << error;
    renderer_ = kip::makeOffscreenRenderer(sprites_, kip::kLogicalWidth, kip::kLogicalHeight, &error);
    EXPECT_NE(renderer_, nullptr) << error;
  }
  bool ready() const { return renderer_ != nullptr; }

  Box of(kip::Object& object) {
    kip::DrawList all, without;
    engine_.buildDrawList(all);
    const bool was = object.activeSelf();
    object.setActive(false);
    engine_.buildDrawList(without);
    object.setActive(was);
    // The draw list keeps its order, so what the object adds is what the shorter list lacks.
    kip::DrawList mine;
    std::size_t j = 0;
    for (const auto& item : all) {
      if (j < without.size() && sameItem(item, without[j])) ++j;
      else mine.push_back(item);
    }
    // Over black and over white: a pixel the two renders tell apart is one the object paints.
    const kip::PixelImage onBlack = render(mine, {0, 0, 0, 1}), onWhite = render(mine, {1, 1, 1, 1});
    Box box{onBlack.width, onBlack.height, -1, -1};
    for (int y = 0; y < onBlack.height; ++y)
      for (int x = 0; x < onBlack.width; ++x) {
        const kip::Rgba8 b = onBlack.at(x, y), w = onWhite.at(x, y);
        if (std::max({w.r - b.r, w.g - b.g, w.b - b.b}) >= 250) continue;
        box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
      }
    return box;
  }

 private:
  kip::PixelImage render(const kip::DrawList& items, kip::Color background) {
    kip::PixelImage out;
    renderer_->draw(items, background);
    std::string error;
    EXPECT_TRUE(renderer_->captureFrame(out, &error)) << error;
    return out;
  }

  kip::Engine& engine_;
  kip::SpriteLibrary sprites_;
  std::unique_ptr<kip::Renderer> renderer_;
};

struct Panel {
  std::string scene;
  const char* dialog;                  // the panel the controls sit on; empty for the open title
  std::vector<std::string> buttons;    // each a thumb's size
  std::vector<std::string> neighbours;  // drawn things the controls must stay clear of
};

std::vector<std::string> settings(const std::string& prefix) {
  return {prefix + "MusicDown", prefix + "MusicUp", prefix + "EffectsDown", prefix + "EffectsUp", prefix + "MotionBtn"};
}
std::vector<std::string> settingTexts(const std::string& prefix) {
  return {prefix + "MusicName", prefix + "MusicValue", prefix + "EffectsName", prefix + "EffectsValue"};
}

std::vector<Panel> panels() {
  std::vector<Panel> out;
  for (int i = 1; i <= 8; ++i)
    out.push_back({"Stage" + std::to_string(i), "PauseDialog", settings("Pause"),
                   {"PauseTitle", "PauseResumeBtn", "PauseSoundBtn", "PauseTitleBtn", "PauseKeys"}});
  // The title of a phone that vibrates has one more: its vibration switch, beside QUIT.
  std::vector<std::string> title = settings("Title");
  title.push_back("TitleVibrationBtn");
  out.push_back({"Tite", "", title,
                 {"TitleName", "TitleHowTo", "PlayBtn", "LeaderboardBtn", "RateBtn", "SoundBtn", "QuitBtn", "LastLabel",
                  "LastText", "BestLabel", "BestText", "NameLabel", "NameField", "TitleKeys"}});
  return out;
}

class SettingsLayout : public testing::TestWithParam<Panel> {};

TEST_P(SettingsLayout, ControlsAreThumbSizedOnScreenAndClearOfEachOther) {
  const Panel& p = GetParam();
  playertest::GameHarness h;
  kip::RecordedHaptics motor(true);
  h.engine.setHaptics(&motor);
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow(p.scene, error)) << error;
  h.runUntil(kShotTime);
  if (*p.dialog) h.object(p.dialog).setActive(true);
  Footprints prints(h.engine);
  ASSERT_TRUE(prints.ready());

  const Box screen{0, 0, kip::kLogicalWidth - 1, kip::kLogicalHeight - 1};
  const Box panel = *p.dialog ? prints.of(h.object(p.dialog)) : screen;
  struct Drawn {
    std::string name;
    Box box;
  };
  std::vector<Drawn> mine, others;
  for (const auto& name : p.buttons) mine.push_back({name, prints.of(h.object(name))});
  for (const auto& name : settingTexts(p.scene == "Tite" ? "Title" : "Pause")) mine.push_back({name, prints.of(h.object(name))});
  for (const auto& name : p.neighbours) others.push_back({name, prints.of(h.object(name))});

  for (const auto& name : p.buttons) {
    const Box b = prints.of(h.object(name));
    EXPECT_GE(std::min(b.width(), b.height()), kThumb) << p.scene << " " << name << " " << b;
  }
  for (std::size_t i = 0; i < mine.size(); ++i) {
    EXPECT_TRUE(mine[i].box.within(panel)) << p.scene << " " << mine[i].name << " " << mine[i].box << " outside " << panel;
    EXPECT_TRUE(mine[i].box.within(screen)) << p.scene << " " << mine[i].name << " " << mine[i].box;
    // A value sits between its two buttons and is drawn over neither; a name above or beside.
    for (std::size_t j = i + 1; j < mine.size(); ++j)
      EXPECT_FALSE(mine[i].box.meets(mine[j].box))
          << p.scene << " " << mine[i].name << " " << mine[i].box << " meets " << mine[j].name << " " << mine[j].box;
    for (const auto& o : others)
      EXPECT_FALSE(mine[i].box.meets(o.box)) << p.scene << " " << mine[i].name << " " << mine[i].box << " meets " << o.name << " " << o.box;
  }
}

INSTANTIATE_TEST_SUITE_P(TitleAndEveryStage, SettingsLayout, testing::ValuesIn(panels()),
                         [](const testing::TestParamInfo<Panel>& row) { return row.param.scene; });

// The measure on a fixture whose answer is known: a 1.4-unit plate with a label on it, a text
// beside it that does not touch it, and one laid over it that does.
TEST(SettingsLayoutMeasure, FindsAPlateItsLabelAndATextThatTouchesIt) {
  playertest::GameHarness h;
  h.loadScene(R"({"name": "Probe", "background": "#000000", "objects": [
    {"name": "Plate", "position": [0, 0, 0], "image": {"size": [1.4, 1.4], "color": "#2a3470", "ui": true},
     "children": [{"name": "Label", "position": [0, 0, -1], "text": {"text": "+", "color": "#ffffff", "size": 0.5, "ui": true}}]},
    {"name": "Apart", "position": [2.5, 0, 0], "text": {"text": "MUSIC", "color": "#c9d2ff", "size": 0.36, "ui": true}},
    {"name": "Over", "position": [0.9, 0.5, 0], "text": {"text": "EFFECTS", "color": "#c9d2ff", "size": 0.36, "ui": true}}]})");
  h.runFrames(1);
  Footprints prints(h.engine);
  ASSERT_TRUE(prints.ready());
  const Box plate = prints.of(h.object("Plate"));
  EXPECT_NEAR(plate.width(), 140, 2);
  EXPECT_NEAR(plate.height(), 140, 2);
  EXPECT_NEAR((plate.x0 + plate.x1) / 2, kip::kLogicalWidth / 2, 2);
  EXPECT_TRUE(prints.of(h.object("Label")).within(plate));
  EXPECT_FALSE(plate.meets(prints.of(h.object("Apart"))));
  EXPECT_TRUE(plate.meets(prints.of(h.object("Over"))));
}

}  // namespace
