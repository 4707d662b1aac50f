// The stages as designers left them: both spawners, their spawn points, and a grid that the
// stage manager switches on, from which every spawn point reaches the player's spawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The designed stages bring their enemies by spawner alone, each with the spawners its design
// names: the per-slot one for a kind learnt alone, the list one for the mixed stages.
struct DesignedStage {
  const char* name;
  bool slots, list;
};

class DesignedStages : public ::testing::TestWithParam<DesignedStage> {};

TEST_P(DesignedStages, SpawnersAsDesignedAndEveryPointTheyUseReachesThePlayer) {
  const DesignedStage c = GetParam();
  playertest::GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow(c.name, error)) << error;
  EXPECT_TRUE(h.engine.findAllWithTag("Enmy").empty()) << "no enemy is placed by hand";
  kip::Object& spawners = h.object("EnemySpawners");
  EnemyMan* slots = spawners.getComponent<EnemyMan>();
  EnmyManageNew* list = spawners.getComponent<EnmyManageNew>();
  EXPECT_EQ(slots != nullptr, c.slots);
  EXPECT_EQ(list != nullptr, c.list);

  std::vector<kip::ObjectRef> points;
  for (int k = 0; k < 8; ++k) {
    if (slots && k < EnemyMan::kPoolSlots) points.push_back(slots->Posit[k]);
    if (list) points.push_back(list->Posit[k]);
  }
  h.runUntil(0.2);
  kip::PathGrid* grid = kip::PathGrid::find(h.engine);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(grid->ready());
  const kip::Vec3 player = h.object("PlayerSpawn").position();
  for (const kip::ObjectRef& p : points) {
    ASSERT_TRUE(p) << "every slot of a spawner names a spawn point";
    EXPECT_FALSE(grid->findPath(p->position(), player).error) << p->name();
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, DesignedStages,
                         ::testing::Values(DesignedStage{"Stage3", true, false}, DesignedStage{"Stage4", true, false},
                                           DesignedStage{"Stage5", true, false}, DesignedStage{"Stage6", false, true},
                                           DesignedStage{"Stage7", false, true}, DesignedStage{"Stage8", true, true}),
                         [](const ::testing::TestParamInfo<DesignedStage>& i) { return std::string(i.param.name); });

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
