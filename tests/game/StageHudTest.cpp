// What the HUD tells while a stage is played: the lit bombs taken and what each is worth, the
// last life, and HUD buttons that no appearance effect can cover.
#include <gtest/gtest.h>

#include <string>

#include "game/flow/AppManager.h"
#include "game/player/LitBmbCnt.h"
#include "platform/core/DrawList.h"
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
