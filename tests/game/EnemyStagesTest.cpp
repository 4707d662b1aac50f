// The stages as designers left them: both spawners, their spawn points, and a grid that the
// stage manager switches on, from which every spawn point reaches the player's spawn.
#include <gtest/gtest.h>

#include <algorithm>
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

// Stage2 with Kip in play and its spawners off, so that the only enemies are those a test places.
void playStage2Alone(playertest::GameHarness& h) {
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage2", error)) << error;
  h.object("EnemySpawners").setActive(false);
  h.runUntil(3.2);
  ASSERT_NE(h.engine.findWithTag("Player"), nullptr);
}

// Power mode on a stage: the agent-moved enemy is held inside its face, the homing one is not.
TEST(EnemyPowerMode, AgentsAreHeldInTheirFacesAndWalkAgainAfterwards) {
  playertest::GameHarness h;
  ASSERT_NO_FATAL_FAILURE(playStage2Alone(h));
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

namespace {

// Power mode on Stage2 with each enemy kind as its template makes it: the hidden enemy goes on
// moving, its face goes with it, and no border lets it off the stage.
struct HiddenCase {
  const char* name;
  const char* enemyTemplate;
  kip::Vec3 at;
  bool reachesAnEdge;  // its own moves take it to a border within the power mode
};
void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.name; }

class HiddenEnemy : public ::testing::TestWithParam<HiddenCase> {};

// Stage2's inner edges: walls at x = ±10.1, floor at y = −5.4, ceiling at 5.9, all 1 thick.
constexpr float kLeft = -9.6f, kRight = 9.6f, kBottom = -4.9f, kTop = 5.4f;
bool inside(kip::Vec3 p) { return p.x > kLeft && p.x < kRight && p.y > kBottom && p.y < kTop; }
float edgeDistance(kip::Vec3 p) {
  return std::min(std::min(p.x - kLeft, kRight - p.x), std::min(p.y - kBottom, kTop - p.y));
}

TEST_P(HiddenEnemy, StaysInTheArenaWithItsFaceOnItAndComesBackThere) {
  const HiddenCase& c = GetParam();
  playertest::GameHarness h;
  ASSERT_NO_FATAL_FAILURE(playStage2Alone(h));
  kip::ObjectRef enemy = h.engine.instantiate(c.enemyTemplate, c.at)->ref();
  h.runUntil(3.5);
  AppManager::PwrActe = true;
  h.runFrames(1);
  ASSERT_EQ(enemy->tag(), "Enmy_PwrActv");
  kip::Object* face = enemy->parent();
  ASSERT_NE(face, nullptr);
  const kip::Vec3 hiddenAt = enemy->position();

  float farthestFromFace = 0, nearestEdge = 1e9f;
  bool moved = false;
  while (enemy->tag() == "Enmy_PwrActv" && h.engine.time() < 10.0) {
    const kip::Vec3 e = enemy->position(), f = face->position();
    farthestFromFace = std::max(farthestFromFace, (e - f).xy().length());
    nearestEdge = std::min(nearestEdge, edgeDistance(e));
    moved = moved || (e - hiddenAt).xy().length() > 0.5f;
    ASSERT_TRUE(inside(e)) << "at t=" << h.engine.time() << " the enemy is at (" << e.x << ", " << e.y << ")";
    h.runFrames(1);
  }
  EXPECT_LT(farthestFromFace, 0.1f) << "the face stays on its enemy";
  if (c.reachesAnEdge) { EXPECT_LT(nearestEdge, 0.35f) << "the case never tried a border"; }
  if (std::string(c.name) != "Walker") { EXPECT_TRUE(moved) << "a hidden enemy goes on moving"; }

  // Restored where it is, solid, and still on the stage.
  ASSERT_EQ(enemy->tag(), "Enmy");
  EXPECT_EQ(enemy->parent(), nullptr);
  EXPECT_FALSE(enemy->circleCollider()->isTrigger());
  h.runFrames(30);
  ASSERT_TRUE(enemy);
  EXPECT_TRUE(inside(enemy->position()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HiddenEnemy,
                         ::testing::Values(HiddenCase{"Bouncer", "Prf_EnmyBouncer", {-9.0f, 3.0f, 3}, true},
                                           HiddenCase{"Seeker", "Prf_EnmySeeker", {-6.5f, 4.5f, 3}, false},
                                           HiddenCase{"Homer", "Prf_EnmyHomer", {6.5f, 4.5f, 3}, false},
                                           HiddenCase{"Walker", "Prf_EnmyWalker", {-9.0f, 1.2f, 3}, false}),
                         playertest::caseName<HiddenCase>);

}  // namespace

namespace {

// Stage8 with seed 7 as its spawners fill it (a walker and a bouncer from its list by 11 s, while
// Kip, left alone, is still alive) and a power mode then: every hidden enemy stays on the stage
// with its face on it, and after it every enemy the spawner counts is still there to be met.
TEST(HiddenEnemy, Stage8Seed7PowerModeLosesNoEnemy) {
  playertest::GameHarness h;
  h.engine.random().reseed(7);
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage8", error)) << error;
  h.runUntil(11.5);
  ASSERT_NE(h.engine.findWithTag("Player"), nullptr);
  AppManager::PwrActe = true;
  h.runFrames(1);
  const std::vector<kip::ObjectRef> hidden = h.engine.findAllWithTag("Enmy_PwrActv");
  ASSERT_GE(hidden.size(), 2u);
  bool bouncer = false;
  for (const auto& e : hidden) bouncer = bouncer || e->name() == "EnmyBouncer";
  ASSERT_TRUE(bouncer) << "the seed no longer brings the bouncer in time";

  float farthestFromFace = 0;
  while (!h.engine.findAllWithTag("Enmy_PwrActv").empty() && h.engine.time() < 18.5) {
    for (const auto& e : h.engine.findAllWithTag("Enmy_PwrActv")) {
      ASSERT_TRUE(inside(e->position())) << e->name() << " at t=" << h.engine.time();
      farthestFromFace = std::max(farthestFromFace, (e->position() - e->parent()->position()).xy().length());
    }
    h.runFrames(1);
  }
  EXPECT_LT(farthestFromFace, 0.1f);
  const std::vector<kip::ObjectRef> back = h.engine.findAllWithTag("Enmy");
  for (const auto& e : back) EXPECT_TRUE(inside(e->position())) << e->name();
  EXPECT_GE(static_cast<int>(back.size()), EnmyManageNew::currEnmySpnd);
}

}  // namespace
