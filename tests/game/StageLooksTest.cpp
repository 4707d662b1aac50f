// Every stage's backdrop (its stars and clouds: sprites with no body and nothing that moves them)
// lies behind what the game makes during play at its fixed depths: the bonus coin (75), the power
// face and the life fly-away (80), the power-ball effects (90) and the player's appear effect
// (102). Smaller z is drawn in front, so a backdrop nearer than that would cover a pickup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/core/DrawList.h"

#include "tests/game/PlayerTestKit.h"

namespace {

constexpr float kDeepestPlayDepth = 102.0f;

// Runs `check` on every shipped stage, each loaded fresh.
template <typename Check>
void onEveryStage(Check check) {
  int stages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KIP_SOURCE_DIR "/assets/scenes")) {
    const std::string scene = entry.path().stem().string();
    if (scene.rfind("Stage", 0) != 0) continue;
    SCOPED_TRACE(scene);
    ++stages;
    playertest::GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow(scene, error)) << error;
    check(h);
  }
  EXPECT_GE(stages, 2);
}

TEST(StageLooks, EveryStagesBackdropIsDrawnBehindCoinsFacesAndEffects) {
  onEveryStage([](playertest::GameHarness& h) {
    int backdrop = 0;
    for (kip::Object* o : h.engine.objects()) {
      const kip::SpritePart* sprite = o->sprite();
      if (!sprite || sprite->ui || o->body() || !o->components().empty()) continue;
      ++backdrop;
      EXPECT_GT(o->position().z, kDeepestPlayDepth) << o->name();
    }
    EXPECT_GT(backdrop, 0) << "a stage has its own decorations";
  });
}

// A pickup must be seen: the bonus coin and the power face, made at their fixed depths right over
// a bomb and a platform, are drawn in front of every bomb, fuse, platform, border and wall of the
// stage, and behind every on-screen part (score, icons, dialogs).
TEST(StageLooks, CoinsAndPowerFacesAreDrawnOverTheStageAndUnderTheScreenParts) {
  const std::set<std::string> stageArt = {"bomb", "bomb_lit", "fuse", "fuse_b", "platform", "border", "bns_wall"};
  onEveryStage([&](playertest::GameHarness& h) {
    h.runFrames(1);  // the lit bomb and its fuse
    const auto bombs = h.engine.findAllWithTag("Bomb");
    const auto platforms = h.engine.findAllWithTag("Platform");
    ASSERT_FALSE(bombs.empty());
    ASSERT_FALSE(platforms.empty());
    const kip::Vec3 bomb = bombs.front()->position(), platform = platforms.front()->position();
    ASSERT_NE(h.engine.instantiate("Prf_BnsObj", kip::Vec3{bomb.x, bomb.y, 75}), nullptr);
    ASSERT_NE(h.engine.instantiate("Prf_PwrFce", kip::Vec3{platform.x, platform.y, 80}), nullptr);

    kip::DrawList items;
    h.engine.buildDrawList(items);
    // Smaller z is drawn in front; on-screen parts are drawn over the whole world.
    float nearestArt = 1e9f;
    int art = 0;
    for (const auto& d : items)
      if (d.layer == kip::DrawLayer::World && stageArt.count(d.sprite)) {
        nearestArt = std::min(nearestArt, d.position.z);
        ++art;
      }
    ASSERT_GT(art, 0);
    int pickups = 0;
    for (const auto& d : items) {
      if (d.sprite != "coin" && d.sprite != "power_face") continue;
      ++pickups;
      EXPECT_EQ(d.layer, kip::DrawLayer::World) << d.sprite << " under the screen parts";
      EXPECT_LT(d.position.z, nearestArt) << d.sprite << " over the stage";
    }
    EXPECT_EQ(pickups, 2);
  });
}

}  // namespace
