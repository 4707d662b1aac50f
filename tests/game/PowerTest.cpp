// The power ball and the power mode it brings: the ball's clock and launch, its first second of
// passing through and its speed cap; then a whole power mode on a small stage with the real
// player, stage manager and power face: faces made, collected by the multiplier, the warning in
// the last second, enemies back and the faces gone.
#include <cmath>
#include <set>

#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AppManager.h"
#include "game/pickups/PowerSpnManager.h"
#include "game/pickups/PwrFceLfe.h"
#include "game/player/MultipManage.h"
#include "game/player/UI_TextManager.h"
#include "tests/game/PickupTestKit.h"

namespace {

using nlohmann::json;
using pickuptest::seedFor;
using pickuptest::staticBox;
using playertest::GameHarness;
using playertest::kStep;
using playertest::positionOf;

constexpr double kSixteenth = 1.0 / 16.0;
const kip::Vec3 kBallSpawn{5, 3, 90};

json ballTemplate() {
  return {{"name", "Ball"},
          {"tag", "Power"},
          {"body", {{"type", "dynamic"}, {"mass", 1}, {"gravityScale", 0}, {"fixedRotation", true}}},
          {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.25}, {"bounciness", 1.0}, {"friction", 0.0}}})},
          {"components", json::array({{{"type", "PwrObjSpdLmt"}}})}};
}

void loadBallSpawner(GameHarness& h, float spd) {
  h.addTemplate("t_ball", ballTemplate().dump());
  json spawner = {{"name", "Spawner"},
                  {"components",
                   json::array({{{"type", "PowerSpnManager"},
                                 {"fields", {{"Prf_PwrObj", "t_ball"}, {"spnPosi", "BallSpot"}, {"Spd", spd}}}}})}};
  h.loadScene(
      pickuptest::scene(json::array({spawner, {{"name", "BallSpot"}, {"position", {kBallSpawn.x, kBallSpawn.y, kBallSpawn.z}}}}),
                        0)
          .dump());
}

std::uint64_t seedForFirstBallAfter(int seconds) {
  return seedFor([&](kip::Random& r) { return r.range(7, 10) == seconds; });
}

struct GateCase {
  const char* name;
  int enemiesCome;  // currEnmySpnd
  bool ball;
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class PowerBallGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(PowerBallGate, NoBallUntilTwoEnemiesHaveCome) {
  GameHarness h;
  h.engine.random().reseed(seedForFirstBallAfter(7));
  loadBallSpawner(h, 10);
  AppManager::inPly = true;
  EnmyManageNew::currEnmySpnd = GetParam().enemiesCome;
  h.runUntil(60.0, kSixteenth);
  EXPECT_EQ(!h.created("t_ball").empty(), GetParam().ball);
}
INSTANTIATE_TEST_SUITE_P(Cases, PowerBallGate,
                         ::testing::Values(GateCase{"NoEnemyYet", 0, false}, GateCase{"OneEnemy", 1, false},
                                           GateCase{"TwoEnemies", 2, true}),
                         playertest::caseName<GateCase>);

TEST(PowerSpnManager, CountsEligiblePlayOnlyAndLeavesAnUntakenBallWhenTheNextComes) {
  GameHarness h;
  const std::uint64_t seed = seedForFirstBallAfter(7);
  kip::Random replay(seed);
  replay.range(7, 10);
  const int next = replay.range(30, 35);
  h.engine.random().reseed(seed);
  loadBallSpawner(h, 10);
  AppManager::inPly = true;
  EnmyManageNew::currEnmySpnd = 1;
  h.runFrames(16, kSixteenth);  // one enemy in: this second does not count
  EnmyManageNew::currEnmySpnd = 2;
  h.runFrames(32, kSixteenth);
  AppManager::inPly = false;  // a death holds the clock but does not reset it
  h.runFrames(16, kSixteenth);
  AppManager::inPly = true;
  // 2 s counted so far; 5 more are exactly 7 (at t = 9), and the first frame beyond them launches.
  h.runFrames(80, kSixteenth);
  EXPECT_TRUE(h.created("t_ball").empty());
  h.runFrames(1, kSixteenth);
  const auto balls = h.created("t_ball");
  ASSERT_EQ(balls.size(), 1u);
  EXPECT_NEAR(balls[0]["t"].get<double>(), 9.0, 1e-6);
  EXPECT_VEC3_NEAR(positionOf(balls[0]), kBallSpawn, 1e-5);

  h.runUntil(9.0 + next + 1.0, kSixteenth);
  const auto later = h.created("t_ball");
  ASSERT_EQ(later.size(), 2u);
  EXPECT_NEAR(later[1]["t"].get<double>() - 9.0, next + kSixteenth, 1e-6);
  EXPECT_EQ(h.engine.findAllWithTag("Power").size(), 2u) << "the first ball stays on the stage";
}

// The push is (-2, -2) x Spd over one physics step of a 1 kg ball: 0.04 Spd on each axis.
struct LaunchCase {
  const char* name;
  float spd;
  kip::Vec2 velocity;  // after the frame whose physics step took the push
};
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class PowerBallLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(PowerBallLaunch, ThrowsDownLeftAndCapsTheSpeedAtSix) {
  const LaunchCase& c = GetParam();
  GameHarness h;
  h.engine.random().reseed(seedForFirstBallAfter(7));
  loadBallSpawner(h, c.spd);
  AppManager::inPly = true;
  EnmyManageNew::currEnmySpnd = 2;
  while (h.created("t_ball").empty()) h.runFrames(1, kStep);
  kip::Object* ball = h.engine.findWithTag("Power");
  ASSERT_NE(ball, nullptr);
  h.runFrames(1, kStep);
  const kip::Vec2 v = ball->body()->velocity();
  EXPECT_NEAR(v.x, c.velocity.x, 1e-3);
  EXPECT_NEAR(v.y, c.velocity.y, 1e-3);
}
INSTANTIATE_TEST_SUITE_P(Cases, PowerBallLaunch,
                         ::testing::Values(LaunchCase{"BelowTheCap", 50, {-2, -2}},
                                           // a push worth a speed of 10 leaves the ball at 6
                                           LaunchCase{"SpeedTenCappedToSix", 250.0f / std::sqrt(2.0f),
                                                      {-6 / std::sqrt(2.0f), -6 / std::sqrt(2.0f)}}),
                         playertest::caseName<LaunchCase>);

TEST(PwrObjSpdLmt, PassesThroughEverythingForItsFirstSecondOnly) {
  GameHarness h;
  json early = ballTemplate(), late = ballTemplate();
  early["body"]["velocity"] = {0, -3};
  late["body"]["velocity"] = {0, -3};
  h.addTemplate("t_early", early.dump());
  h.addTemplate("t_late", late.dump());
  h.loadScene(pickuptest::scene(json::array({staticBox("Ledge", "Platform", {0, 0, 0}, {4, 0.2f})}), 0).dump());
  // One reaches the ledge after a third of a second, the other after 1.35 s.
  kip::Object* first = h.engine.instantiate("t_early", kip::Vec3{-1, 1, 0});
  kip::Object* second = h.engine.instantiate("t_late", kip::Vec3{1, 4.4f, 0});

  h.runUntil(0.5, kStep);
  EXPECT_FALSE(second->circleCollider()->enabled()) << "not yet solid, nor takeable";
  h.runUntil(1.1, kStep);
  EXPECT_TRUE(second->circleCollider()->enabled());
  h.runUntil(2.0, kStep);
  EXPECT_LT(first->position().y, -2.0f) << "went through the ledge";
  EXPECT_GT(second->position().y, 0.3f) << "bounced off the ledge";
  EXPECT_GT(second->body()->velocity().y, 2.9f);
}

// ---------------------------------------------------------------- a whole power mode

// A small stage with the real stage manager, player and power face. Enemies are plain fixtures:
// the stage manager only needs their tag, sprite, body and colliders.
class PowerStage {
 public:
  PowerStage() {
    h.addMarkers({"t_appear", "t_clear", "t_flyaway"});
    json objects = json::array({
        {{"name", "Manager"},
         {"components",
          json::array({{{"type", "AppManager"},
                        {"fields",
                         {{"nxtStg", ""}, {"plyrSpnPos", "Spawn"}, {"Prfb_plyr", "Prfb_plyr"},
                          {"prfb_PlyrAppearEffet", "t_appear"}, {"Kip_Clr_Sprt", "t_clear"}, {"fstStge", true},
                          {"lfe0", "Life0"}, {"lfe1", "Life1"}, {"lfe2", "Life2"}, {"lfeFlyAwy", "t_flyaway"},
                          {"aStarObj", "Grid"}, {"Prf_PwrFce", "Prf_PwrFce"}, {"freBmbDiaObj", "Dialog"},
                          {"GOobj", "GameOver"}, {"GOobjMveRef", "GameOverSpot"}, {"canPlayAds", false}}}}})}},
        {{"name", "Spawn"}, {"position", {0, -3, 0}}},
        {{"name", "Life0"}}, {{"name", "Life1"}}, {{"name", "Life2"}}, {{"name", "Grid"}},
        {{"name", "Dialog"}}, {{"name", "GameOver"}}, {{"name", "GameOverSpot"}},
        {{"name", "Bomb"}, {"tag", "Bomb"}, {"position", {8, 4, 0}}},
    });
    h.loadScene(pickuptest::scene(objects, 0).dump());
    h.addTemplate("t_enemy", json{{"name", "Enemy"},
                                  {"tag", "Enmy"},
                                  {"sprite", {{"name", "enemy"}}},
                                  {"body", {{"type", "kinematic"}}},
                                  {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.26}}})}}
                                 .dump());
    h.runUntil(3.1, kStep);  // the player is in
  }

  kip::ObjectRef enemyAt(float x, float y) { return h.engine.instantiate("t_enemy", kip::Vec3{x, y, 4})->ref(); }
  kip::Object& player() { return *h.engine.findWithTag("Player"); }
  std::vector<kip::ObjectRef> faces() const { return h.engine.findAllWithTag("PwrFce"); }
  // The player flies into the face: a trigger entry through a real physics step.
  void collect(const kip::ObjectRef& face) {
    const kip::Vec3 at = face->position();
    h.engine.teleport(player(), kip::Vec3{at.x, at.y, player().position().z});
    h.runFrames(1, kStep);
  }

  GameHarness h;
};

TEST(PowerMode, FacesHideTheEnemiesAreCollectedByTheMultiplierWarnAndGoWithThePowerMode) {
  PowerStage s;
  std::vector<kip::ObjectRef> enemies = {s.enemyAt(-6, 2), s.enemyAt(-2, 2), s.enemyAt(2, 2), s.enemyAt(6, 2)};
  s.h.runFrames(1, kStep);
  AppManager::PwrActe = true;  // the player has just taken a ball
  s.h.runFrames(1, kStep);
  const double on = s.h.engine.time() - kStep;

  const auto faces = s.faces();
  ASSERT_EQ(faces.size(), 4u);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(enemies[i]->parent(), faces[i].get());
    EXPECT_EQ(enemies[i]->tag(), "Enmy_PwrActv");
  }

  // Three faces at multipliers 1, 2 and 3.
  for (int m = 1; m <= 3; ++m) {
    MultipManage::currMultip = m;
    s.collect(faces[m - 1]);
    EXPECT_FALSE(faces[m - 1]) << "face " << m;
    EXPECT_FALSE(enemies[m - 1]) << "the enemy went with its face";
  }
  EXPECT_EQ(UI_TextManager::presScre, 100 + 200 + 300);
  EXPECT_EQ(s.h.created("TXT_100pn").size(), 1u);
  EXPECT_EQ(s.h.created("TXT_200pn").size(), 1u);
  EXPECT_EQ(s.h.created("TXT_300pn").size(), 1u);
  s.h.engine.teleport(s.player(), kip::Vec3{0, -3, 0});

  // The last face stays calm until the power mode's last second, then blinks.
  const kip::ObjectRef& last = faces[3];
  std::set<std::string> calm, warning;
  while (s.h.engine.time() < on + 5.0 - 1e-6) {
    s.h.runFrames(1, kStep);
    calm.insert(last->sprite()->name);
  }
  while (s.h.engine.time() < on + 5.98) {
    s.h.runFrames(1, kStep);
    warning.insert(last->sprite()->name);
  }
  EXPECT_EQ(calm, (std::set<std::string>{"power_face"}));
  EXPECT_EQ(warning, (std::set<std::string>{"power_face", "power_face_warn"}));

  // The power mode ends: the enemy is back, its face goes, and the spawners may replace the
  // three that were collected.
  s.h.runUntil(on + 6.1, kStep);
  EXPECT_FALSE(last) << "no face outlives the power mode";
  ASSERT_TRUE(enemies[3]);
  EXPECT_EQ(enemies[3]->tag(), "Enmy");
  EXPECT_EQ(enemies[3]->parent(), nullptr);
  EXPECT_TRUE(enemies[3]->sprite()->visible);
  EXPECT_FALSE(enemies[3]->circleCollider()->isTrigger());
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 1);
  EXPECT_EQ(EnemyMan::EnmyCntr, 4);
  EXPECT_TRUE(EnemyMan::cnRespn);
  EXPECT_TRUE(EnemyMan::cnSpn);
}

TEST(PowerMode, ABallTouchedInItsFirstSecondIsNotTakenUntilItTurnsSolid) {
  PowerStage s;
  s.enemyAt(-4, 2);
  // The stage's own ball, thrown onto the player: the two overlap from the start.
  const kip::Vec3 at = s.player().position();
  kip::ObjectRef ball = s.h.engine.instantiate("Prf_PwrObj", kip::Vec3{at.x, at.y, 90})->ref();
  const double made = s.h.engine.time();
  s.h.runUntil(made + 0.5, kStep);
  s.h.engine.teleport(*ball, kip::Vec3{at.x, at.y, 90});
  s.h.runFrames(1, kStep);
  EXPECT_TRUE(ball);
  EXPECT_TRUE(s.faces().empty());
  // Still in the player when its collider comes on: the touch begins then.
  s.h.engine.teleport(*ball, kip::Vec3{at.x, at.y, 90});
  s.h.runUntil(made + 1.1, kStep);
  EXPECT_FALSE(ball);
  EXPECT_EQ(s.faces().size(), 1u);
}

TEST(PowerMode, ASecondBallsFacesWarnAndGoWhenTheFirstPowerModeEnds) {
  PowerStage s;
  kip::ObjectRef early = s.enemyAt(-4, 2);
  s.h.runFrames(1, kStep);
  AppManager::PwrActe = true;
  s.h.runFrames(1, kStep);
  const double on = s.h.engine.time() - kStep;

  // An enemy that came during the power mode, and a second ball taken 3 s in.
  s.h.runUntil(on + 3.0, kStep);
  kip::ObjectRef newcomer = s.enemyAt(4, 2);
  s.h.runFrames(1, kStep);
  AppManager::PwrActe = true;
  s.h.runFrames(1, kStep);
  ASSERT_EQ(s.faces().size(), 2u);
  const kip::ObjectRef second = s.faces()[1];
  ASSERT_EQ(newcomer->parent(), second.get());

  // The first end brings back every hidden enemy, so the second ball's face warns with the first.
  std::set<std::string> seen;
  while (s.h.engine.time() < on + 5.98) {
    s.h.runFrames(1, kStep);
    if (s.h.engine.time() > on + 5.0) seen.insert(second->sprite()->name);
  }
  EXPECT_TRUE(seen.count("power_face_warn"));
  s.h.runUntil(on + 6.1, kStep);
  EXPECT_TRUE(s.faces().empty());
  EXPECT_EQ(newcomer->tag(), "Enmy");
  EXPECT_EQ(early->tag(), "Enmy");
  EXPECT_EQ(EnmyManageNew::currEnmySpnd, 2);
}

}  // namespace
