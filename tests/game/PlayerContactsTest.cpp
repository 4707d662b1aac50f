// Kip's contacts: pickups and the points they bring, landing, steering zones and the fatal
// enemy contact, each through a real physics step.
#include <memory>
#include <optional>

#include "game/flow/AppManager.h"
#include "game/flow/MusManager.h"
#include "game/player/BmbOrderManager.h"
#include "game/player/MultipManage.h"
#include "game/player/PlyrCtrl.h"
#include "game/player/UI_TextManager.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using nlohmann::json;
using playertest::GameHarness;
using playertest::kStep;

// Each name is used twice, as the template registered with the harness and as the name of the
// PlyrCtrl field that refers to it. A template missing here would be neither registered nor wired
// to Kip.
const char* const kKipTemplates[] = {"EX_BombColl", "EX_BnsColl", "SFX_Jmp",  "HitBmbFX",  "HitBnsFX",
                                     "PwrHtFX",     "PwrDestroyFX", "TXT_10pn", "TXT_20pn",  "TXT_30pn",
                                     "TXT_100pn",   "TXT_200pn",  "TXT_300pn", "Kip_Deth"};

// Kip gets unit mass and two colliders, a box reaching 0.3 from the centre and a circle reaching
// 0.4, so the circle is what first touches a flat surface. Each field holds its own name, so the
// template name in a creation record tells which field the player used.
json kipObject(kip::Vec2 at, kip::Vec2 velocity = {0, 0}) {
  json fields = json::object();
  for (const char* t : kKipTemplates) fields[t] = t;
  return {{"name", "Kip"},
          {"tag", "Player"},
          {"position", {at.x, at.y, 0}},
          {"body", {{"type", "dynamic"}, {"mass", 1}, {"gravityScale", 1}, {"velocity", {velocity.x, velocity.y}}}},
          {"colliders", json::array({{{"shape", "box"}, {"size", {0.6, 0.6}}}, {{"shape", "circle"}, {"radius", 0.4}}})},
          {"components", json::array({{{"type", "PlyrCtrl"}, {"fields", fields}}})}};
}

// The size is the full width and height: a box 0.5 high at y = 0 has its top at 0.25. With trigger
// false the box is solid and can stop Kip; with true it only reports the overlap.
json staticBox(const std::string& name, const std::string& tag, kip::Vec3 at, kip::Vec2 size, bool trigger) {
  return {{"name", name},
          {"tag", tag},
          {"position", {at.x, at.y, at.z}},
          {"body", {{"type", "static"}}},
          {"colliders", json::array({{{"shape", "box"}, {"size", {size.x, size.y}}, {"trigger", trigger}}})}};
}

// Gravity is zero, so Kip moves only with the velocity a test gives it, and the gravity scale can
// be checked without affecting the motion.
void loadScene(GameHarness& h, const json& objects) {
  for (const char* t : kKipTemplates) h.addMarkers({t});
  h.loadScene(json{{"gravity", {0, 0}}, {"fixedStep", kStep}, {"objects", objects}}.dump());
}

// ---------------------------------------------------------------- pickups

struct Flags {
  // The defaults are expectations too: a flag that a case leaves out must still be 0 or false
  // after the pickup.
  int presScre = 0;
  int freBmbCnt = 0;
  bool bombTaken = false;  // ChkBmb and ChkBmbs
  bool chckScreDisplay = false;
  bool power = false;  // PwrActe and plyPwrActvMusic
  bool ChkMultip = false;
};

// One expected effect. The list in a case is compared index by index, so it also fixes the order
// in which the effects are created.
struct Creation {
  const char* templateName;
  bool atDepth90;  // the pickup's x and y with z = 90, else its full position
};

struct PickupCase {
  const char* name;
  const char* tag;
  bool trigger;
  int multiplier;
  std::vector<Creation> creations;
  Flags flags;
};
// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const PickupCase& c, std::ostream* os) { *os << c.name; }

class Pickup : public ::testing::TestWithParam<PickupCase> {};

// The pickup covers x from 0.05 to 0.55 and y from -0.05 to 0.45, which overlaps Kip at the origin
// from the start, so a single physics step is enough to take it.
TEST_P(Pickup, TakesItAndRaisesExactlyItsFlagsAndEffects) {
  const PickupCase& c = GetParam();
  // Three different coordinates, with a depth that is neither Kip's 0 nor the effects' 90, so an
  // effect placed at the wrong object or depth shows up.
  const kip::Vec3 at{0.3f, 0.2f, 5.0f};
  GameHarness h;
  loadScene(h, json::array({kipObject({0, 0}), staticBox("Pickup", c.tag, at, {0.5f, 0.5f}, c.trigger)}));
  // This has to be set before the frame below, because the points are worked out in the step that
  // takes the pickup.
  MultipManage::currMultip = c.multiplier;  // no multiplier component here: the value stays
  h.runFrames(1, kStep);

  EXPECT_EQ(h.engine.findByName("Pickup"), nullptr) << "the pickup is taken";
  ASSERT_NE(h.engine.findByName("Kip"), nullptr);
  const auto created = h.created();
  // A fatal check, since the loop indexes the expected list by the number of effects really
  // created.
  ASSERT_EQ(created.size(), c.creations.size());
  for (std::size_t i = 0; i < created.size(); ++i) {
    SCOPED_TRACE(c.creations[i].templateName);
    EXPECT_EQ(created[i]["template"], c.creations[i].templateName);
    const kip::Vec3 expected = c.creations[i].atDepth90 ? kip::Vec3{at.x, at.y, 90} : at;
    EXPECT_VEC3_NEAR(playertest::positionOf(created[i]), expected, 1e-6);
  }
  EXPECT_EQ(UI_TextManager::presScre, c.flags.presScre);
  EXPECT_EQ(AppManager::freBmbCnt, c.flags.freBmbCnt);
  EXPECT_EQ(BmbOrderManager::ChkBmb, c.flags.bombTaken);
  EXPECT_EQ(AppManager::ChkBmbs, c.flags.bombTaken);
  EXPECT_EQ(UI_TextManager::chckScreDisplay, c.flags.chckScreDisplay);
  EXPECT_EQ(AppManager::PwrActe, c.flags.power);
  EXPECT_EQ(MusManager::plyPwrActvMusic, c.flags.power);
  EXPECT_EQ(MultipManage::ChkMultip, c.flags.ChkMultip);
  EXPECT_EQ(MultipManage::currMultip, c.multiplier) << "the player never changes the multiplier itself";
  EXPECT_FALSE(AppManager::plyrDeth);
}

// Points are the base times the multiplier, 10 for a bomb and 100 for a power face: 10 · 2 = 20
// with TXT_20pn, 100 · 3 = 300 with TXT_300pn. The cases cover both kinds of contact, triggers for
// bombs and power faces, solid boxes for the power ball and the coin.
INSTANTIATE_TEST_SUITE_P(
    Pickups, Pickup,
    ::testing::Values(
        PickupCase{"LitBombAtTimesTwo", "CurrentFreBmb", true, 2,
                   {{"EX_BombColl", false}, {"HitBmbFX", false}, {"TXT_20pn", false}},
                   {.presScre = 20, .freBmbCnt = 1, .bombTaken = true, .chckScreDisplay = true}},
        PickupCase{"BombAtTimesOne", "Bomb", true, 1,
                   {{"EX_BombColl", false}, {"HitBmbFX", false}, {"TXT_10pn", false}},
                   {.presScre = 10, .bombTaken = true, .chckScreDisplay = true}},
        PickupCase{"BombAtTimesThree", "Bomb", true, 3,
                   {{"EX_BombColl", false}, {"HitBmbFX", false}, {"TXT_30pn", false}},
                   {.presScre = 30, .bombTaken = true, .chckScreDisplay = true}},
        // A multiplier that cannot happen pays nothing, but the bomb is still taken.
        PickupCase{"BombAtOddMultiplier", "Bomb", true, 0,
                   {{"EX_BombColl", false}, {"HitBmbFX", false}},
                   {.bombTaken = true, .chckScreDisplay = true}},
        PickupCase{"PowerFaceAtTimesThree", "PwrFce", true, 3,
                   {{"TXT_300pn", false}, {"PwrDestroyFX", true}},
                   {.presScre = 300, .chckScreDisplay = true}},
        PickupCase{"PowerFaceAtTimesOne", "PwrFce", true, 1,
                   {{"TXT_100pn", false}, {"PwrDestroyFX", true}},
                   {.presScre = 100, .chckScreDisplay = true}},
        PickupCase{"PowerBall", "Power", false, 1, {{"PwrHtFX", true}}, {.power = true}},
        PickupCase{"BonusCoin", "Bns", false, 1, {{"HitBnsFX", false}, {"EX_BnsColl", false}}, {.ChkMultip = true}}),
    playertest::caseName<PickupCase>);

// ---------------------------------------------------------------- landing and steering

struct LandingCase {
  const char* name;
  const char* tag;
  kip::Vec2 start;     // Kip's position; the surface lies along y = 0
  kip::Vec2 velocity;  // towards the surface
  bool stops;          // a fall is stopped dead
};
void PrintTo(const LandingCase& c, std::ostream* os) { *os << c.name; }

class Landing : public ::testing::TestWithParam<LandingCase> {};

TEST_P(Landing, SetsSteeringAndALightGravityAndStopsOnlyAFall) {
  const LandingCase& c = GetParam();
  GameHarness h;
  loadScene(h, json::array({kipObject(c.start, c.velocity), staticBox("Surface", c.tag, {0, 0, 0}, {40, 0.5f}, false)}));
  auto& ctrl = h.component<PlyrCtrl>("Kip");
  // Stops at the first step that grants steering, so the checks see the body just after landing.
  // From y = 1 the circle's lowest point is 0.35 above the surface, which a speed of 3 covers in
  // about 6 steps of 0.02 s; 60 is only a limit against an endless loop.
  for (int i = 0; i < 60 && !ctrl.canControl(); ++i) h.runFrames(1, kStep);
  ASSERT_TRUE(ctrl.canControl()) << "Kip never reached the surface";

  kip::Body& body = *h.object("Kip").body();
  // Kip is loaded with a scale of 1, so 0.3 can only come from the landing.
  EXPECT_FLOAT_EQ(body.gravityScale(), 0.3f);
  if (c.stops) {
    // The falling cases start with a sideways speed of 2, so an exact zero means that it was
    // cleared as well as the fall.
    EXPECT_EQ(body.velocity(), (kip::Vec2{0, 0}));
  } else {
    // The collision itself takes the speed towards the surface; the sideways motion goes on.
    EXPECT_GT(body.velocity().x, 0.5f * c.velocity.x);
  }
}

// The last case meets the same Platform tag from below: it still gains steering and the light
// gravity, but keeps its sideways speed.
INSTANTIATE_TEST_SUITE_P(Surfaces, Landing,
                         ::testing::Values(LandingCase{"FallOntoPlatform", "Platform", {0, 1}, {2, -3}, true},
                                           LandingCase{"FallOntoBottomBorder", "BorderBtm", {0, 1}, {2, -3}, true},
                                           LandingCase{"RiseIntoPlatformFromBelow", "Platform", {0, -1}, {3, 2}, false}),
                         playertest::caseName<LandingCase>);

// At y = 0.64 the circle reaches down to 0.24, just into the platform top at 0.25, so both the
// platform and the zone are touched in the first step.
TEST(SteeringZone, LeavingItEndsSteeringEvenWhileStillOnAPlatform) {
  GameHarness h;
  // Kip rests on a long platform inside a zone, and slides out of the zone along the platform.
  loadScene(h, json::array({kipObject({0, 0.64f}), staticBox("Ground", "Platform", {0, 0, 0}, {40, 0.5f}, false),
                            staticBox("Zone", "Kip_Collid", {0, 1, 0}, {2, 2}, true)}));
  auto& ctrl = h.component<PlyrCtrl>("Kip");
  h.runFrames(1, kStep);
  ASSERT_TRUE(ctrl.canControl());
  // The speed is given only after the landing step, so that the landing cannot cancel it.
  h.object("Kip").body()->setVelocity({4, 0});
  // At full speed Kip moves 0.08 a step. The zone ends at x = 1 and the circle clears it past 1.4,
  // after about 18 steps, while the platform runs on to x = 20.
  for (int i = 0; i < 30 && ctrl.canControl(); ++i) h.runFrames(1, kStep);
  EXPECT_FALSE(ctrl.canControl());
  EXPECT_GT(h.object("Kip").position().x, 1.0f) << "out of the zone";
  EXPECT_LT(h.object("Kip").position().y, 0.7f) << "still on the platform";
}

// ---------------------------------------------------------------- enemy contact

// Looks at the stage before every other per-frame step of the frame.
class FirstLook : public kip::Component {
 public:
  struct Seen {
    bool playerFound;
    bool inPly;
    bool plyrDeth;
  };
  // Static because the engine creates the component from the scene and the test needs the records;
  // they outlive a harness, so a test must clear them first.
  static inline std::vector<Seen> seen;
  void update() override {
    seen.push_back({engine().findWithTag("Player") != nullptr, AppManager::inPly, AppManager::plyrDeth});
  }
};

TEST(EnemyContact, KipIsGoneAndTheDeathIsRaisedBeforeTheNextPerFrameStep) {
  auto registry = game::components();
  // The order of -1000 puts this update ahead of the others. It is added before the harness takes
  // over the registry, since the scene names the type.
  registry.add<FirstLook>("FirstLook", -1000);
  GameHarness h(std::move(registry));
  FirstLook::seen.clear();
  // The gap between Kip's circle and the enemy is 0.3, about 5 steps at speed 3. The enemy's depth
  // of 2 does not prevent the contact, and it shows whether the death effect appears at Kip's
  // place or the enemy's.
  loadScene(h, json::array({kipObject({0, 0}, {3, 0}), staticBox("Enemy", "Enmy", {1.0f, 0, 2}, {0.6f, 0.6f}, false),
                            {{"name", "Look"}, {"components", json::array({{{"type", "FirstLook"}}})}}}));
  AppManager::inPly = true;
  auto keep = h.object("Kip").shared_from_this();  // to read Kip once the engine has let it go

  while (h.engine.findByName("Kip") && h.engine.frame() < 60) h.runFrames(1, kStep);
  ASSERT_EQ(h.engine.findByName("Kip"), nullptr) << "Kip never met the enemy";
  ASSERT_FALSE(FirstLook::seen.empty());
  // The loop ends with the frame in which Kip disappears, so the last record was made in that same
  // frame, after the physics step.
  const FirstLook::Seen& last = FirstLook::seen.back();
  EXPECT_FALSE(last.playerFound);
  EXPECT_FALSE(last.inPly);
  EXPECT_TRUE(last.plyrDeth);
  // Shows that the lookup does find Kip while it lives, so the missing player in the last record
  // means something.
  EXPECT_TRUE(FirstLook::seen.front().playerFound);

  EXPECT_EQ(h.createdTemplates(), std::vector<std::string>{"Kip_Deth"});
  EXPECT_VEC3_NEAR(playertest::positionOf(h.created("Kip_Deth").front()), keep->position(), 1e-6);
  EXPECT_TRUE(h.engine.tweens().running(h.object("Enemy"), kip::TweenKind::ShakePosition));
}

// The enemy stands at x = 5, out of reach, so the only contact is the direct call below and its
// effects can be read before the engine removes Kip.
TEST(EnemyContact, SwitchesKipsCollidersAndSpriteOffAtOnce) {
  GameHarness h;
  loadScene(h, json::array({kipObject({0, 0}), staticBox("Enemy", "Enmy", {5, 0, 0}, {0.6f, 0.6f}, false)}));
  kip::Object& kip = h.object("Kip");
  // The scene describes no sprite for Kip, and the visibility check below needs one to read.
  kip.setSprite("");
  AppManager::inPly = true;
  h.runFrames(1, kStep);

  // The contact step as the engine calls it; the destruction waits until the step returns.
  h.component<PlyrCtrl>("Kip").onContactBegin(h.object("Enemy"));
  // Destruction is only requested at this point, so the reference to Kip is still valid for the
  // checks that follow.
  EXPECT_TRUE(kip.destroyRequested());
  EXPECT_FALSE(kip.boxCollider()->enabled());
  EXPECT_FALSE(kip.circleCollider()->enabled());
  EXPECT_FALSE(kip.sprite()->visible);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_TRUE(AppManager::plyrDeth);
  // This frame carries out the removal; from here on Kip is looked up by name and the old
  // reference is no longer used.
  h.runFrames(1, kStep);
  EXPECT_EQ(h.engine.findByName("Kip"), nullptr);
}

}  // namespace
