// The stages as designers left them: both spawners, their spawn points, and a grid that the
// stage manager switches on, from which every spawn point reaches the player's spawn.
#include <gtest/gtest.h>

#include <string>

#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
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
