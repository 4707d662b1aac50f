// The stages as designers left them: both spawners, their spawn points, and a grid that the
// stage manager switches on, from which every spawn point reaches the player's spawn.
#include <gtest/gtest.h>

#include <string>

#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AppManager.h"
#include "platform/pathfind/PathGrid.h"
#include "tests/game/PlayerTestKit.h"

namespace {

class EnemyStages : public ::testing::TestWithParam<const char*> {};

TEST_P(EnemyStages, SpawnersAndGridAreInPlaceAndEverySpawnPointReachesThePlayer) {
  playertest::GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow(GetParam(), error)) << error;
  EXPECT_TRUE(h.engine.findAllWithTag("Enmy").empty()) << "no enemy is placed by hand";
  kip::Object& spawners = h.object("EnemySpawners");
  ASSERT_NE(spawners.getComponent<EnemyMan>(), nullptr);
  ASSERT_NE(spawners.getComponent<EnmyManageNew>(), nullptr);

  kip::PathGrid* grid = kip::PathGrid::find(h.engine);
  ASSERT_NE(grid, nullptr);
  h.runFrames(3);
  EXPECT_FALSE(grid->ready()) << "off until the stage manager's trnonA";
  h.runUntil(0.2);
  ASSERT_TRUE(grid->ready());

  const kip::Vec3 player = h.object("PlayerSpawn").position();
  for (int k = 0; k < 8; ++k) {
    const kip::Vec3 from = h.object("EnmySpawn" + std::to_string(k)).position();
    const kip::Path p = grid->findPath(from, player);
    EXPECT_FALSE(p.error) << "EnmySpawn" << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, EnemyStages, ::testing::Values("Stage1", "Stage2"));

}  // namespace

namespace {

// Power mode on a stage: the agent-moved enemy is held inside its face, the homing one is not.
TEST(EnemyPowerMode, AgentsAreHeldInTheirFacesAndWalkAgainAfterwards) {
  playertest::GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage2", error)) << error;
  h.object("EnemySpawners").setActive(false);
  h.runUntil(3.2);
  ASSERT_NE(h.engine.findWithTag("Player"), nullptr);
  kip::Object* walker = h.engine.instantiate("Prf_EnmyWalker", kip::Vec3{-8, 3, 3});
  kip::Object* homer = h.engine.instantiate("Prf_EnmyHomer", kip::Vec3{8, 3, 3});
  h.runUntil(4.0);
  AppManager::PwrActe = true;
  h.runFrames(2);
  ASSERT_EQ(walker->tag(), "Enmy_PwrActv");
  const kip::Vec3 heldAt = walker->position(), homerAt = homer->position();
  h.runUntil(9.5);
  EXPECT_EQ(walker->position(), heldAt);
  for (kip::Object* eye : walker->children()) EXPECT_FALSE(eye->activeSelf()) << "eyes hide with the enemy";
  EXPECT_NE(homer->position(), homerAt) << "the homing mover goes on while hidden";
  h.runUntil(10.5);  // power mode ends 6 s after it began
  EXPECT_EQ(walker->tag(), "Enmy");
  h.runUntil(11.5);
  EXPECT_GT((walker->position() - heldAt).xy().length(), 0.5f);
  int eyesShown = 0;
  for (kip::Object* eye : walker->children()) eyesShown += eye->activeSelf();
  EXPECT_EQ(eyesShown, 1);
}

}  // namespace
