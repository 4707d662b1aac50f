// What the HUD tells while a stage is played: the lit bombs taken and what each is worth, the
// last life, and HUD buttons that no appearance effect can cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/flow/AppManager.h"
#include "game/player/LitBmbCnt.h"
#include "platform/core/DrawList.h"
#include "platform/core/Screen.h"
#include "tests/game/DrawnBox.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;
constexpr double kDt = 1.0 / 60.0;

void openStage(GameHarness& h, const std::string& stage) {
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow(stage, error)) << error;
}

void untilInPlay(GameHarness& h) {
  for (int i = 0; i < 400 && !(AppManager::inPly && h.engine.findWithTag("Player")); ++i) h.runFrames(1, kDt);
  ASSERT_TRUE(AppManager::inPly);
}

// Kip put right on a bomb takes it in the next physics step.
void takeBomb(GameHarness& h, kip::Object& bomb) {
  kip::Object* kip = h.engine.findWithTag("Player");
  ASSERT_NE(kip, nullptr);
  const kip::Vec3 at = bomb.position();
  kip->setPosition({at.x, at.y, kip->position().z});
  h.runFrames(3, kDt);
}

TEST(LitBombs, WorthSaysTheCountTowardTheBonusThenTheBonus) {
  const struct {
    int lit;
    const char* text;
  } cases[] = {{1, "LIT 1/11"}, {10, "LIT 10/11"}, {11, "LIT 11 = BONUS +110"}, {16, "LIT 16 = BONUS +160"}};
  for (const auto& c : cases) EXPECT_EQ(LitBmbCnt::worth(c.lit), c.text) << c.lit;
}

TEST(LitBombs, TheHudCountsThemAndTheLitOneShowsItsWorthWhereItWasTaken) {
  GameHarness h;
  openStage(h, "Stage1");
  untilInPlay(h);
  EXPECT_EQ(h.object("LitLabel").text()->text, "LIT 0");

  // A bomb that is not lit: no lit text, the count stays.
  kip::Object* plain = h.engine.findWithTag("Bomb");
  ASSERT_NE(plain, nullptr);
  takeBomb(h, *plain);
  EXPECT_EQ(AppManager::freBmbCnt, 0);
  EXPECT_TRUE(h.created("TXT_LitPn").empty());
  EXPECT_EQ(h.object("LitLabel").text()->text, "LIT 0");

  for (int n = 1; n <= 2; ++n) {
    kip::Object* lit = h.engine.findWithTag("CurrentFreBmb");
    ASSERT_NE(lit, nullptr);
    const kip::Vec3 where = lit->position();
    takeBomb(h, *lit);
    ASSERT_EQ(AppManager::freBmbCnt, n);
    EXPECT_EQ(h.object("LitLabel").text()->text, "LIT " + std::to_string(n));
    const auto texts = h.created("TXT_LitPn");
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(n));
    const kip::Vec3 shown = playertest::positionOf(texts.back());
    EXPECT_NEAR(shown.x, where.x, 1e-4) << "over the bomb taken";
    EXPECT_NEAR(shown.y, where.y + 0.55f, 1e-4);
    bool worded = false;
    for (const auto& e : h.events("text"))
      if (e["id"] == texts.back()["id"] && e["text"] == LitBmbCnt::worth(n)) worded = true;
    EXPECT_TRUE(worded) << "the text says what the lit bomb is worth";
  }
}

TEST(LastLife, TheBannerSaysSoOnceOnlyTheLifeInPlayIsLeft) {
  const struct {
    const char* stage;
    int livesBefore;  // at the death
    const char* banner;
  } cases[] = {{"Stage1", 3, "GET READY!"}, {"Stage1", 2, "LAST LIFE!"}, {"Stage4", 2, "LAST LIFE!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " with " + std::to_string(c.livesBefore));
    GameHarness h;
    h.addTemplate("TestFoe", R"({"name": "TestFoe", "tag": "Enmy", "body": {"type": "kinematic"},
                                 "colliders": [{"shape": "circle", "radius": 0.4}]})");
    openStage(h, c.stage);
    untilInPlay(h);
    EXPECT_EQ(h.object("ReadyBottom").text()->text, "GET READY!");
    AppManager::lfeCnt = c.livesBefore;
    h.engine.instantiate("TestFoe", h.engine.findWithTag("Player")->position());
    h.runFrames(5, kDt);
    ASSERT_EQ(AppManager::lfeCnt, c.livesBefore - 1);
    EXPECT_EQ(h.object("ReadyBottom").text()->text, c.banner) << "before the banner comes back";
  }
}

TEST(LastLife, AStageEnteredOnTheLastLifeSaysSoFromItsStart) {
  GameHarness h;
  AppManager::lfeCnt = 1;
  openStage(h, "Stage2");
  h.runFrames(1, kDt);
  EXPECT_EQ(h.object("ReadyBottom").text()->text, "LAST LIFE!");
}

// A lit bomb taken by a wall or under the ceiling: its worth, the longest text it can say, is read
// whole, with none of it past the screen's edges or under the HUD's row (the pause button's plate
// reaches 1.0 unit, 100 pixels, down from the top). Drawn and measured, not estimated.
TEST(LitBombs, TheWorthOfOneTakenAtAnEdgeIsDrawnWholeOnScreenAndBelowTheHud) {
  const struct {
    const char* where;
    kip::Vec2 at;
    bool inTheWay;  // an edge or the HUD is in the way of the text over the bomb
  } cases[] = {{"by the left wall", {-9.3f, -1.0f}, true},
               {"by the right wall", {9.3f, -1.0f}, true},
               {"under the ceiling", {0.0f, 4.35f}, true},
               {"in the top right corner", {9.2f, 4.4f}, true},
               {"mid-screen", {0.0f, -1.0f}, false}};
  constexpr int kHudRowPixels = 100;
  constexpr int kLitBefore = 15;  // the next lit bomb is the 16th: "LIT 16 = BONUS +160"
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    GameHarness h;
    openStage(h, "Stage1");
    untilInPlay(h);
    // Past the bonus's threshold already; the text that says so has gone before the one measured.
    AppManager::freBmbCnt = kLitBefore;
    h.runFrames(90, kDt);
    kip::Object* lit = h.engine.findWithTag("CurrentFreBmb");
    ASSERT_NE(lit, nullptr);
    lit->setPosition({c.at.x, c.at.y, lit->position().z});
    h.runFrames(1, kDt);
    takeBomb(h, *lit);
    ASSERT_EQ(AppManager::freBmbCnt, kLitBefore + 1);

    const std::string said = LitBmbCnt::worth(kLitBefore + 1);
    kip::DrawList items;
    h.engine.buildDrawList(items);
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const kip::DrawItem& d) { return d.kind == kip::DrawKind::Text && d.text == said; });
    ASSERT_NE(item, items.end()) << "the worth is shown";
    const drawn::PixelBox box = drawn::boxOf({*item});
    ASSERT_GE(box.x1, 0) << "something of it is drawn";
    EXPECT_GT(box.x0, 0) << "not cut at the left edge";
    EXPECT_LT(box.x1, kip::kLogicalWidth - 1) << "not cut at the right edge";
    EXPECT_GE(box.y0, kHudRowPixels) << "not under the HUD";
    EXPECT_GT(box.x1 - box.x0, 300) << "the whole text, not a piece of it";
    if (!c.inTheWay) {
      // Where nothing is in the way it stays over the bomb taken.
      EXPECT_NEAR(item->position.x, c.at.x, 1e-4);
      EXPECT_NEAR(item->position.y, c.at.y + 0.55f, 1e-4);
    }
  }
}

// An enemy's appearance burst made right over the pause button is a world effect; the button
// stands on an opaque backing drawn over the whole world, so the burst never shows over it.
TEST(HudButtons, AnAppearanceBurstOverThePauseButtonIsDrawnUnderItsOpaqueBacking) {
  for (int i = 1; i <= 8; ++i) {
    const std::string stage = "Stage" + std::to_string(i);
    SCOPED_TRACE(stage);
    GameHarness h;
    openStage(h, stage);
    h.runFrames(1, kDt);
    kip::Object& button = h.object("PauseBtn");
    const kip::Vec3 b = button.position();
    const kip::Vec2 half = button.image()->size * 0.5f;
    for (const char* effect : {"FX_EnmyBurst", "FX_EnmyWarn"}) ASSERT_NE(h.engine.instantiate(effect, b), nullptr);
    kip::DrawList items;
    h.engine.buildDrawList(items);
    bool covered = false;
    int effects = 0;
    for (const kip::DrawItem& d : items) {
      if (d.layer == kip::DrawLayer::World && (d.sprite == "fx_enmy_burst" || d.sprite == "fx_enmy_warn")) ++effects;
      if (d.layer != kip::DrawLayer::Ui || d.kind != kip::DrawKind::Rect || d.color.a < 1.0f) continue;
      // Drawn behind the button (a larger z), over every world item, covering the button.
      if (d.position.z > b.z && std::abs(d.position.x - b.x) + half.x <= d.size.x * 0.5f + 1e-4f &&
          std::abs(d.position.y - b.y) + half.y <= d.size.y * 0.5f + 1e-4f)
        covered = true;
    }
    EXPECT_EQ(effects, 2) << "both effects are world items";
    EXPECT_TRUE(covered);
  }
}

}  // namespace
