// Every stage's backdrop (its stars and clouds: sprites with no body and nothing that moves them)
// lies behind what the game makes during play at its fixed depths: the bonus coin (75), the power
// face and the life fly-away (80), the power-ball effects (90) and the player's appear effect
// (102). Smaller z is drawn in front, so a backdrop nearer than that would cover a pickup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/game/PlayerTestKit.h"

namespace {

constexpr float kDeepestPlayDepth = 102.0f;

TEST(StageLooks, EveryStagesBackdropIsDrawnBehindCoinsFacesAndEffects) {
  int stages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KIP_SOURCE_DIR "/assets/scenes")) {
    const std::string scene = entry.path().stem().string();
    if (scene.rfind("Stage", 0) != 0) continue;
    SCOPED_TRACE(scene);
    ++stages;
    playertest::GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow(scene, error)) << error;
    int backdrop = 0;
    for (kip::Object* o : h.engine.objects()) {
      const kip::SpritePart* sprite = o->sprite();
      if (!sprite || sprite->ui || o->body() || !o->components().empty()) continue;
      ++backdrop;
      EXPECT_GT(o->position().z, kDeepestPlayDepth) << o->name();
    }
    EXPECT_GT(backdrop, 0) << "a stage has its own decorations";
  }
  EXPECT_GE(stages, 2);
}

}  // namespace
