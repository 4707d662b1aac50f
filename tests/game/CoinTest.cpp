// The bonus coin: its spawner's clock, effect and coin; the coin's walk, turns and stops through
// real contacts; its shrink, and the coin template that removes what has shrunk.
#include <cmath>

#include "game/flow/AppManager.h"
#include "game/pickups/BnsObj.h"
#include "game/pickups/BnsSpnManager.h"
#include "tests/game/PickupTestKit.h"

namespace {

using nlohmann::json;
using pickuptest::field;
using pickuptest::seedFor;
using pickuptest::staticBox;
using playertest::GameHarness;
using playertest::kStep;
using playertest::positionOf;

// Frames of 1/16 s add up exactly, so "more than 9 s in play" falls on a known frame.
constexpr double kSixteenth = 1.0 / 16.0;

const kip::Vec3 kSpot0{-3, 2, 1};
const kip::Vec3 kSpot1{4, 1, 2};

void loadSpawner(GameHarness& h, bool withSpots = true) {
  h.addMarkers({"t_coin", "t_fx"});
  json spawner = {{"name", "Spawner"},
                  {"components",
                   json::array({{{"type", "BnsSpnManager"},
                                 {"fields",
                                  {{"Prf_BnsObj", "t_coin"},
                                   {"spnPosit0", withSpots ? json("Spot0") : json(nullptr)},
                                   {"spnPosit1", withSpots ? json("Spot1") : json(nullptr)},
                                   {"FX_BnsApp", "t_fx"}}}}})}};
  json objects = json::array({spawner,
                              {{"name", "Spot0"}, {"position", {kSpot0.x, kSpot0.y, kSpot0.z}}},
                              {{"name", "Spot1"}, {"position", {kSpot1.x, kSpot1.y, kSpot1.z}}}});
  h.loadScene(pickuptest::scene(objects).dump());
}

double createdAt(const json& e) { return e["t"].get<double>(); }

// A first draw of 9, the spawn point drawn at the effect, and the draw for the coin after it.
struct Draws {
  int next = 0;
  int spot = 0;
};
std::uint64_t seedForFirstNine(Draws& d) {
  return seedFor([&](kip::Random& r) {
    if (r.range(7, 10) != 9) return false;
    d.next = r.range(20, 23);
    d.spot = r.range(0, 2);
    return true;
  });
}

TEST(BnsSpnManager, CountsOnlyTimeInPlayAndSendsTheCoinAfterItsEffect) {
  GameHarness h;
  Draws d;
  h.engine.random().reseed(seedForFirstNine(d));
  loadSpawner(h);

  // 2 s before the player is in, 4 s in play, 3 s dead, then in play again: 9 s in play are
  // passed at t = 14, and the first frame beyond them starts at 14.
  h.runFrames(32, kSixteenth);
  AppManager::inPly = true;
  h.runFrames(64, kSixteenth);
  AppManager::inPly = false;
  h.runFrames(48, kSixteenth);
  AppManager::inPly = true;
  h.runFrames(80, kSixteenth);
  EXPECT_TRUE(h.created().empty()) << "exactly 9 s in play is not more than 9";
  h.runFrames(1, kSixteenth);
  ASSERT_EQ(h.created("t_fx").size(), 1u);
  EXPECT_NEAR(createdAt(h.created("t_fx")[0]), 14.0, 1e-6);

  h.runUntil(15.0, kSixteenth);
  const auto fx = h.created("t_fx");
  const auto coins = h.created("t_coin");
  ASSERT_EQ(coins.size(), 1u);
  const double gap = createdAt(coins[0]) - createdAt(fx[0]);
  EXPECT_GE(gap, 0.2 - 1e-6);
  EXPECT_LT(gap, 0.2 + kSixteenth);
  const kip::Vec3 spot = d.spot == 1 ? kSpot1 : kSpot0;
  for (const auto& e : {fx[0], coins[0]}) EXPECT_VEC3_NEAR(positionOf(e), (kip::Vec3{spot.x, spot.y, 75}), 1e-5);

  // The next coin waits its drawn 20 to 22 s in play from the first one's effect.
  h.runUntil(14.0 + d.next + 0.5, kSixteenth);
  ASSERT_EQ(h.created("t_fx").size(), 2u);
  EXPECT_NEAR(createdAt(h.created("t_fx")[1]) - 14.0, d.next + kSixteenth, 1e-6);
}

TEST(BnsSpnManager, ACoinAnnouncedJustBeforeADeathStillComes) {
  GameHarness h;
  Draws d;
  h.engine.random().reseed(seedForFirstNine(d));
  loadSpawner(h);
  AppManager::inPly = true;
  while (h.created("t_fx").empty()) h.runFrames(1, kSixteenth);
  // The player dies 0.1 s after the effect, as a contact would have it.
  h.runUntil(h.engine.time() + 0.1, kSixteenth);
  AppManager::inPly = false;
  h.runUntil(h.engine.time() + 1.0, kSixteenth);
  EXPECT_EQ(h.created("t_coin").size(), 1u);
}

TEST(BnsSpnManager, WithoutASpawnPointNoEffectAndNoCoin) {
  GameHarness h;
  loadSpawner(h, false);
  AppManager::inPly = true;
  h.runFrames(1, kSixteenth);
  ASSERT_TRUE(h.component<BnsSpnManager>("Spawner").callOperation("FXapp"));
  h.runUntil(2.0, kSixteenth);
  EXPECT_TRUE(h.created().empty());
}

// ---------------------------------------------------------------- the walk

constexpr float kSpeed = 2.0f;

void addCoinTemplate(GameHarness& h) {
  h.addTemplate("t_walker", json{{"name", "Coin"},
                                 {"tag", "Bns"},
                                 {"body", {{"type", "dynamic"}, {"mass", 0.5}, {"fixedRotation", true}}},
                                 {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.25}, {"friction", 0.0}}})},
                                 {"components", json::array({{{"type", "BnsObj"}, {"fields", {{"mveSpd", kSpeed}}}}})}}
                                .dump());
}

struct WalkCase {
  const char* name;
  std::vector<int> draws;  // 0 right, 1 left, one per platform landing
  bool twoPlatforms;       // the floor in two halves: crossing the seam is a second landing
  const char* rightWall;   // the tag of the wall the coin meets on the right, or "" for none
  const char* until;       // the object whose contact the case waits for
  kip::Vec2 velocityAfter;  // one frame after that contact
  bool right, left;         // the walk flags then
  bool velocityFromPhysics;  // no flag: the velocity is whatever the contact left, near 0
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class CoinWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CoinWalk, SteersByTheTagItTouches) {
  const WalkCase& c = GetParam();
  GameHarness h;
  h.engine.random().reseed(seedFor([&](kip::Random& r) {
    for (int want : c.draws)
      if (r.range(0, 2) != want) return false;
    return true;
  }));
  addCoinTemplate(h);
  json objects = json::array({staticBox("WallL", "BorderLft", {-3.2f, 1, 0}, {0.2f, 2})});
  if (c.twoPlatforms) {
    objects.push_back(staticBox("FloorA", "Platform", {-1.75f, 0, 0}, {3.5f, 0.3f}));
    objects.push_back(staticBox("FloorB", "Platform", {1.75f, 0, 0}, {3.5f, 0.3f}));
  } else {
    objects.push_back(staticBox("FloorA", "Platform", {0, 0, 0}, {7, 0.3f}));
  }
  if (*c.rightWall) objects.push_back(staticBox("WallR", c.rightWall, {3.2f, 1, 0}, {0.2f, 2}));
  h.loadScene(pickuptest::scene(objects).dump());
  kip::Object* coin = h.engine.instantiate("t_walker", kip::Vec3{-1.0f, 0.5f, 0});
  ASSERT_NE(coin, nullptr);

  auto touched = [&](const std::string& name) {
    for (const auto& e : h.events("contact"))
      if (e["kind"] == "solid" && (e["names"][0] == name || e["names"][1] == name)) return true;
    return false;
  };
  for (int i = 0; i < 400 && !touched(c.until); ++i) h.runFrames(1, kStep);
  ASSERT_TRUE(touched(c.until)) << "the coin never reached " << c.until;
  h.runFrames(1, kStep);

  BnsObj& walk = *coin->getComponent<BnsObj>();
  EXPECT_EQ(field<bool>(walk, "isMvingRgt"), c.right);
  EXPECT_EQ(field<bool>(walk, "isMvingLft"), c.left);
  const kip::Vec2 v = coin->body()->velocity();
  if (c.velocityFromPhysics) {
    h.runFrames(5, kStep);
    EXPECT_LT(std::fabs(coin->body()->velocity().x), 0.05f);
  } else {
    EXPECT_NEAR(v.x, c.velocityAfter.x, 1e-4);
    EXPECT_NEAR(v.y, c.velocityAfter.y, 1e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoinWalk,
    ::testing::Values(WalkCase{"TurnedBackAtBorderRgt", {0}, false, "BorderRgt", "WallR", {-kSpeed, 0}, false, true, false},
                      WalkCase{"TurnedBackAtBorderLft", {1}, false, "", "WallL", {kSpeed, 0}, true, false, false},
                      WalkCase{"BothFlagsWalkLeft", {0, 1}, true, "", "FloorB", {-kSpeed, 0}, true, true, false},
                      WalkCase{"StoppedAtBnsWall", {0}, false, "BnsWall", "WallR", {0, 0}, false, false, true}),
    playertest::caseName<WalkCase>);

TEST(BnsObj, WalkingKeepsTheCoinLevelWhileNoFlagLeavesItToGravity) {
  GameHarness h;
  h.engine.random().reseed(seedFor([](kip::Random& r) { return r.range(0, 2) == 0; }));
  addCoinTemplate(h);
  h.loadScene(pickuptest::scene(json::array({staticBox("Ledge", "Platform", {-2, 0, 0}, {2, 0.3f})})).dump());
  kip::Object* coin = h.engine.instantiate("t_walker", kip::Vec3{-2.0f, 0.4f, 0});
  // Off the ledge's end it walks on at its height: the fall never builds up.
  h.runUntil(3.0, kStep);
  EXPECT_GT(coin->position().x, 1.0f);
  EXPECT_NEAR(coin->body()->velocity().y, 0.0f, 1e-6);
  EXPECT_GT(coin->position().y, -0.5f);

  // A coin that never landed is left to the physics and falls.
  kip::Object* faller = h.engine.instantiate("t_walker", kip::Vec3{5.0f, 3.0f, 0});
  h.runUntil(4.0, kStep);
  EXPECT_LT(faller->body()->velocity().y, -5.0f);
}

// ---------------------------------------------------------------- shrink and removal

TEST(BnsObj, ShrinksBetween12Point9And13SecondsAndTheCoinTemplateRemovesIt) {
  GameHarness h;
  addCoinTemplate(h);
  h.loadScene(pickuptest::scene(json::array(), 0).dump());
  kip::ObjectRef plain = h.engine.instantiate("t_walker", kip::Vec3{0, 0, 0})->ref();
  kip::ObjectRef real = h.engine.instantiate("Prf_BnsObj", kip::Vec3{2, 0, 75})->ref();
  ASSERT_TRUE(real);
  h.runFrames(1, kStep);  // the creation steps run here
  const double started = h.engine.time() - kStep;

  h.runUntil(started + 12.88, kStep);
  EXPECT_FLOAT_EQ(plain->localScale().x, 1.0f);
  h.runUntil(started + 12.96, kStep);
  EXPECT_GT(plain->localScale().x, 0.0f);
  EXPECT_LT(plain->localScale().x, 1.0f);
  EXPECT_FLOAT_EQ(real->localScale().x, plain->localScale().x);
  h.runUntil(started + 13.06, kStep);
  EXPECT_FLOAT_EQ(plain->localScale().x, 0.0f);
  EXPECT_FLOAT_EQ(plain->localScale().y, 0.0f);
  EXPECT_FLOAT_EQ(plain->localScale().z, 1.0f);
  // The stage's coin does not linger at scale zero where the player could take it unseen.
  EXPECT_FALSE(real);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the decoration

TEST(BnsBorder, SpinsFiftyTurnsAboutItsUprightAxisSlowingOverFifteenSeconds) {
  GameHarness h;
  h.loadScene(pickuptest::scene(json::array({{{"name", "Ornament"}, {"components", json::array({{{"type", "BnsBorder"}}})}}}), 0)
                  .dump());
  kip::Object& ornament = h.object("Ornament");
  h.runFrames(1, kStep);
  const double started = h.engine.time() - kStep;
  // easeOutQuart: half the time gives 1 - 0.5^4 of the turns, and the second half is slow.
  h.runUntil(started + 7.5, kStep);
  const float half = ornament.localRotation().y;
  EXPECT_NEAR(half, 18000.0f * (1.0f - 0.0625f), 40.0f);
  h.runUntil(started + 15.5, kStep);
  EXPECT_NEAR(ornament.localRotation().y, 18000.0f, 1e-2);
  EXPECT_FLOAT_EQ(ornament.localRotation().z, 0.0f) << "flat on, it flips rather than turns";
}

}  // namespace
