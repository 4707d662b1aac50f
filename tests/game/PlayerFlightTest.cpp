// Kip's flight: swipes and drags turned into forces, the downward pull, gravity while falling,
// the sprite that follows the velocity and the speed cap.
#include <cmath>
#include <functional>

#include "game/flow/AppManager.h"
#include "game/player/PlyrCtrl.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using nlohmann::json;
using playertest::GameHarness;
using playertest::kStep;

struct Setup {
  float y = 0;
  float gravityScale = 1;
  kip::Vec2 gravity{0, 0};
  kip::Vec2 velocity{0, 0};
  bool inSteeringZone = false;  // a "Kip_Collid" zone around Kip: cnCtrl true from the first step
  bool withButton = false;      // an on-screen quit button at world (5, 3), pixels (1460, 840)
};

// Kip with a unit mass, so a force F changes the velocity by F · 0.02 in one physics step.
void loadKip(GameHarness& h, const Setup& s) {
  h.addMarkers({"SFX_Jmp"});
  json kip = {{"name", "Kip"},
              {"tag", "Player"},
              {"position", {0, s.y, 0}},
              {"body", {{"type", "dynamic"}, {"mass", 1}, {"gravityScale", s.gravityScale},
                        {"velocity", {s.velocity.x, s.velocity.y}}}},
              {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.4}}})},
              {"components", json::array({{{"type", "PlyrCtrl"}, {"fields", {{"SFX_Jmp", "SFX_Jmp"}}}}})}};
  json objects = json::array({kip});
  if (s.inSteeringZone)
    objects.push_back({{"name", "Zone"},
                       {"tag", "Kip_Collid"},
                       {"position", {0, s.y, 0}},
                       {"body", {{"type", "static"}}},
                       {"colliders", json::array({{{"shape", "box"}, {"size", {10, 10}}, {"trigger", true}}})}});
  if (s.withButton)
    objects.push_back({{"name", "QuitBtn"},
                       {"position", {5, 3, 0}},
                       {"button", {{"size", {2, 2}}, {"component", "LeaveApp"}, {"operation", "leave"}}},
                       {"components", json::array({{{"type", "LeaveApp"}}})}});
  h.loadScene(json{{"gravity", {s.gravity.x, s.gravity.y}}, {"fixedStep", kStep}, {"objects", objects}}.dump());
}

kip::Vec2 velocityOf(GameHarness& h) { return h.object("Kip").body()->velocity(); }

// ---------------------------------------------------------------- mouse swipes

struct SwipeCase {
  const char* name;
  bool onLandingSurface;
  float kipY;
  kip::Vec2 press, release;
  kip::Vec2 force;
};
void PrintTo(const SwipeCase& c, std::ostream* os) { *os << c.name; }

class SwipeForce : public ::testing::TestWithParam<SwipeCase> {};

TEST_P(SwipeForce, ReleasePushesOnceWithTheScaledCappedForceAndOneJumpSound) {
  const SwipeCase& c = GetParam();
  GameHarness h;
  loadKip(h, {.y = c.kipY, .inSteeringZone = c.onLandingSurface});
  AppManager::inPly = true;
  h.runFrames(1, kStep);  // the zone, if any, is entered in this step
  ASSERT_EQ(h.component<PlyrCtrl>("Kip").canControl(), c.onLandingSurface);

  h.engine.input().pressPrimary(c.press);
  h.runFrames(1, kStep);
  h.engine.input().releasePrimary(c.release);
  h.runFrames(1, kStep);
  EXPECT_EQ(velocityOf(h), (kip::Vec2{0, 0})) << "the force acts in the next physics step, not before";
  h.runFrames(1, kStep);

  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, c.force.x * kStep, 1e-9);
  EXPECT_NEAR(v.y, c.force.y * kStep, 1e-9);
  const float magnitude = c.force.length();
  EXPECT_NEAR(h.component<PlyrCtrl>("Kip").mveFrce, magnitude, 1e-7);
  const kip::Vec2 direction = magnitude > 0 ? c.force * (1.0f / magnitude) : kip::Vec2{};
  EXPECT_NEAR(PlyrCtrl::currentSwipe.x, direction.x, 1e-6);
  EXPECT_NEAR(PlyrCtrl::currentSwipe.y, direction.y, 1e-6);
  EXPECT_EQ(h.created("SFX_Jmp").size(), 1u);
}

const kip::Vec2 kAirDirection = kip::Vec2{300, 2} * (1.0f / std::sqrt(300.0f * 300.0f + 4.0f));

INSTANTIATE_TEST_SUITE_P(
    Swipes, SwipeForce,
    ::testing::Values(
        SwipeCase{"Grounded300Up", true, 0, {500, 200}, {500, 500}, {0, 1.0f / 60.0f}},
        SwipeCase{"Grounded900UpIsCapped", true, 0, {500, 100}, {500, 1000}, {0, 0.035f}},
        // In the air the press and release heights are dropped (a 300 px drag that also rises
        // 200 px still counts 300), the height of Kip tilts the push, and the strength halves.
        SwipeCase{"Air300RightAtHeight2", false, 2, {100, 500}, {400, 700}, kAirDirection * (1.0f / 120.0f)},
        // Halved before the cap: 1000 px in the air is not capped, 1500 px is.
        SwipeCase{"Air1000RightIsHalvedNotCapped", false, 0, {100, 300}, {1100, 300}, {1000.0f / 36000.0f, 0}},
        SwipeCase{"Air1500LeftIsCapped", false, 0, {1700, 300}, {200, 900}, {-0.035f, 0}},
        SwipeCase{"NoMovementStillJumps", true, 0, {640, 360}, {640, 360}, {0, 0}}),
    playertest::caseName<SwipeCase>);

// ---------------------------------------------------------------- gestures that change mode

// Kip steers on a landing surface and drifts in the air; a gesture may start in one and end in
// the other. Its length is what the pointer moved, read the way Kip stands at the release.
struct CrossingCase {
  const char* name;
  bool pressOnSurface, releaseOnSurface;
  kip::Vec2 press, release;
  kip::Vec2 force;
};
void PrintTo(const CrossingCase& c, std::ostream* os) { *os << c.name; }

class GestureAcrossLanding : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(GestureAcrossLanding, MeasuresWhatThePointerMovedNotTheStoredHeight) {
  const CrossingCase& c = GetParam();
  GameHarness h;
  loadKip(h, {.inSteeringZone = true});
  h.engine.teleport(h.object("Zone"), {0, c.pressOnSurface ? 0.0f : 50.0f, 0});
  AppManager::inPly = true;
  h.runFrames(1, kStep);
  ASSERT_EQ(h.component<PlyrCtrl>("Kip").canControl(), c.pressOnSurface);

  h.engine.input().pressPrimary(c.press);
  h.runFrames(1, kStep);
  // Kip lands (or leaves its platform) while the button is down.
  h.engine.teleport(h.object("Zone"), {0, c.releaseOnSurface ? 0.0f : 50.0f, 0});
  h.runFrames(1, kStep);
  ASSERT_EQ(h.component<PlyrCtrl>("Kip").canControl(), c.releaseOnSurface);
  h.engine.input().releasePrimary(c.release);
  h.runFrames(2, kStep);

  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, c.force.x * kStep, 1e-9);
  EXPECT_NEAR(v.y, c.force.y * kStep, 1e-9);
  EXPECT_NEAR(h.component<PlyrCtrl>("Kip").mveFrce, c.force.length(), 1e-7);
  EXPECT_EQ(h.created("SFX_Jmp").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Crossings, GestureAcrossLanding,
    ::testing::Values(
        // A click that does not move pushes nothing, however high on the screen it was.
        CrossingCase{"ClickInAirReleasedAfterLanding", false, true, {960, 700}, {960, 700}, {0, 0}},
        CrossingCase{"DragInAirReleasedAfterLanding", false, true, {100, 700}, {400, 700}, {300.0f / 18000.0f, 0}},
        // Released in the air: only the sideways 300 px count, at half strength, tilted by Kip's
        // height (0 here), however high the press was.
        CrossingCase{"DragOnSurfaceReleasedInAir", true, false, {100, 900}, {400, 100}, {300.0f / 36000.0f, 0}}),
    playertest::caseName<CrossingCase>);

struct UnseenPressCase {
  const char* name;
  std::function<void(GameHarness&)> beforeRelease;
};
void PrintTo(const UnseenPressCase& c, std::ostream* os) { *os << c.name; }

class ReleaseWithoutItsPress : public ::testing::TestWithParam<UnseenPressCase> {};

TEST_P(ReleaseWithoutItsPress, PushesNothingAndMakesNoSound) {
  GameHarness h;
  loadKip(h, {.inSteeringZone = true});
  AppManager::inPly = true;
  h.runFrames(1, kStep);
  GetParam().beforeRelease(h);
  const std::size_t soundsBefore = h.created("SFX_Jmp").size();
  h.engine.input().releasePrimary({500, 1000});
  h.runFrames(2, kStep);
  EXPECT_EQ(velocityOf(h), (kip::Vec2{0, 0}));
  EXPECT_EQ(h.created("SFX_Jmp").size(), soundsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ReleaseWithoutItsPress,
    ::testing::Values(
        UnseenPressCase{"NoPressAtAll", [](GameHarness&) {}},
        // Pressed while play was off, as before the player came in.
        UnseenPressCase{"PressedOutOfPlay",
                        [](GameHarness& h) {
                          AppManager::inPly = false;
                          h.engine.input().pressPrimary({500, 100});
                          h.runFrames(1, kStep);
                          AppManager::inPly = true;
                        }},
        // The press of an earlier gesture was used up by that gesture's own release.
        UnseenPressCase{"SecondReleaseOfOneGesture",
                        [](GameHarness& h) {
                          h.engine.input().pressPrimary({500, 100});
                          h.runFrames(1, kStep);
                          h.engine.input().releasePrimary({500, 100});
                          h.runFrames(1, kStep);
                        }}),
    playertest::caseName<UnseenPressCase>);

TEST(ReleaseWithoutItsPress, ATouchEndingWhoseBeginWasNotSeenNeitherStopsNorPushes) {
  GameHarness h;
  loadKip(h, {.velocity = {1.5f, 0}, .inSteeringZone = true});
  AppManager::inPly = false;
  auto& input = h.engine.input();
  input.touchBegin({200, 200}, 2);
  h.runFrames(1, kStep);
  AppManager::inPly = true;
  input.touchEnd({900, 900});
  h.runFrames(2, kStep);
  EXPECT_NEAR(velocityOf(h).x, 1.5f, 1e-6);
  EXPECT_NEAR(velocityOf(h).y, 0.0f, 1e-9);
  EXPECT_TRUE(h.created("SFX_Jmp").empty());
}

// ---------------------------------------------------------------- touch

TEST(TouchSwipe, StopsKipThenPushesWithTheReleaseForceAndTwoJumpSounds) {
  GameHarness h;
  loadKip(h, {.velocity = {1.5f, -0.5f}, .inSteeringZone = true});
  AppManager::inPly = true;
  h.runFrames(1, kStep);
  ASSERT_TRUE(h.component<PlyrCtrl>("Kip").canControl());

  auto& input = h.engine.input();
  input.touchBegin({500, 200}, 2);  // a double tap adds no downward pull
  h.runFrames(1, kStep);
  input.touchMove({500, 500});
  h.runFrames(1, kStep);
  input.touchEnd({500, 500});
  h.runFrames(1, kStep);
  EXPECT_EQ(velocityOf(h), (kip::Vec2{0, 0})) << "the ended touch resets the velocity";
  EXPECT_EQ(h.created("SFX_Jmp").size(), 2u) << "one from the release, one from the ended touch";
  h.runFrames(1, kStep);

  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, 0.0f, 1e-9);
  EXPECT_NEAR(v.y, (300.0f / 18000.0f) * kStep, 1e-9);
}

// The ended touch pushes with the distance from where the release left the pointer to where the
// finger lifted. A finger alone puts both in one place; a mouse on the same device that moves in
// the frame the finger lifts pulls them apart, and a captured mouse may report points far off the
// screen. That push has a cap of its own, 0.2, looser than the release's 0.035.
struct FingerPushCase {
  const char* name;
  bool onLandingSurface;
  kip::Vec2 fingerLifted;  // the finger went down at the pointer's end point, moved and lifted here
  kip::Vec2 pointer;       // where the mouse stands at the end of that frame
  kip::Vec2 force;         // the one push that reaches the body (the release's drag is nil)
};
void PrintTo(const FingerPushCase& c, std::ostream* os) { *os << c.name; }

class FingerPush : public ::testing::TestWithParam<FingerPushCase> {};

TEST_P(FingerPush, TheEndedTouchPushesFromTheFingerToThePointerCappedAtItsOwnCap) {
  const FingerPushCase& c = GetParam();
  GameHarness h;
  loadKip(h, {.velocity = {1.5f, 0}, .inSteeringZone = c.onLandingSurface});  // level: Kip stays at y = 0
  AppManager::inPly = true;
  h.runFrames(1, kStep);
  ASSERT_EQ(h.component<PlyrCtrl>("Kip").canControl(), c.onLandingSurface);

  auto& input = h.engine.input();
  input.touchBegin(c.pointer, 2);  // a double tap adds no downward pull
  h.runFrames(1, kStep);
  input.touchMove(c.fingerLifted);
  h.runFrames(1, kStep);
  input.touchEnd(c.fingerLifted);
  input.movePointer(c.pointer);  // same frame: the release reads the pointer back where it began
  h.runFrames(1, kStep);
  EXPECT_EQ(velocityOf(h), (kip::Vec2{0, 0})) << "the ended touch resets the velocity";
  h.runFrames(1, kStep);

  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, c.force.x * kStep, 1e-8);
  EXPECT_NEAR(v.y, c.force.y * kStep, 1e-8);
  EXPECT_NEAR(h.component<PlyrCtrl>("Kip").mveFrce, c.force.length(), 1e-6);
  EXPECT_EQ(h.created("SFX_Jmp").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Fingers, FingerPush,
    ::testing::Values(
        // 1200 px: 1/15, past the release's cap and well under the touch's.
        FingerPushCase{"Grounded1200UpIsNotCappedAtTheReleaseCap", true, {500, 100}, {500, 1300}, {0, 1200.0f / 18000.0f}},
        // 3600 px is exactly the cap; 5400 px would be 0.3 without it.
        FingerPushCase{"Grounded5400LeftIsCappedAtTwoTenths", true, {3000, 500}, {-2400, 500}, {-0.2f, 0}},
        // In the air the heights drop out and the force halves before the cap: 9000 px is 0.25.
        FingerPushCase{"Air9000RightHalvedThenCapped", false, {-4000, 800}, {5000, 100}, {0.2f, 0}},
        FingerPushCase{"Air4000RightHalvedNotCapped", false, {-1000, 800}, {3000, 100}, {4000.0f / 36000.0f, 0}}),
    playertest::caseName<FingerPushCase>);

// A tap on an on-screen button is the button's: Kip keeps flying as it was, with no jump sound,
// whether the tap comes from the mouse or a finger. A finger elsewhere still stops and steers it.
TEST(ButtonTap, IsNotASwipeForKip) {
  const struct {
    const char* what;
    bool finger;
    kip::Vec2 at;
    bool onButton;
  } cases[] = {
      {"mouse on the button", false, {1460, 840}, true},
      {"finger on the button", true, {1460, 840}, true},
      {"finger held on the button", true, {1450, 830}, true},
      {"finger beside the button", true, {300, 300}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameHarness h;
    loadKip(h, {.velocity = {1.5f, -0.5f}, .inSteeringZone = true, .withButton = true});
    AppManager::inPly = true;
    h.runFrames(1, kStep);
    auto& input = h.engine.input();
    if (c.finger) input.touchBegin(c.at, 1);
    else input.pressPrimary(c.at);
    h.runFrames(std::string(c.what).find("held") != std::string::npos ? 6 : 1, kStep);
    if (c.finger) input.touchEnd(c.at);
    else input.releasePrimary(c.at);
    h.runFrames(1, kStep);
    EXPECT_EQ(h.engine.quitRequested(), c.onButton);
    if (c.onButton) {
      EXPECT_EQ(velocityOf(h), (kip::Vec2{1.5f, -0.5f})) << "neither stopped nor pulled down";
      EXPECT_TRUE(h.created("SFX_Jmp").empty());
    } else {
      EXPECT_EQ(velocityOf(h), (kip::Vec2{0, 0}));
      EXPECT_EQ(h.created("SFX_Jmp").size(), 2u);
    }
  }
}

struct PullCase {
  const char* name;
  bool secondaryHeld;
  int touchTaps;  // 0: no touch
  int pulls;      // forces of (0, -0.001) that reached the body
};
void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }

class DownwardPull : public ::testing::TestWithParam<PullCase> {};

TEST_P(DownwardPull, AddsASmallDownwardForceEveryFrameWhileHeld) {
  const PullCase& c = GetParam();
  GameHarness h;
  loadKip(h, {});
  AppManager::inPly = true;
  if (c.secondaryHeld) h.engine.input().pressSecondary();
  if (c.touchTaps > 0) h.engine.input().touchBegin({300, 300}, c.touchTaps);
  // Five frames: the pulls of the first four have gone through a physics step.
  h.runFrames(5, kStep);
  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, 0.0f, 1e-9);
  EXPECT_NEAR(v.y, -0.001f * kStep * static_cast<float>(c.pulls), 1e-9);
  EXPECT_TRUE(h.created("SFX_Jmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Holds, DownwardPull,
                         ::testing::Values(PullCase{"SecondaryButton", true, 0, 4},
                                           PullCase{"SingleTapTouch", false, 1, 4},
                                           PullCase{"DoubleTapTouch", false, 2, 0},
                                           PullCase{"Nothing", false, 0, 0}),
                         playertest::caseName<PullCase>);

// ---------------------------------------------------------------- out of play

TEST(OutOfPlay, InputIsIgnoredButTheSpriteAndSpeedCapStillRun) {
  GameHarness h;
  loadKip(h, {.velocity = {8, 6}, .inSteeringZone = true});
  auto& ctrl = h.component<PlyrCtrl>("Kip");
  ctrl.Kip_Flying = {"kip_flying"};
  AppManager::inPly = false;

  auto& input = h.engine.input();
  input.pressPrimary({100, 100});
  h.runFrames(1, kStep);
  input.releasePrimary({100, 900});
  h.runFrames(1, kStep);
  input.pressSecondary();
  input.touchBegin({200, 200}, 1);
  h.runFrames(1, kStep);
  input.touchEnd({800, 800});
  h.runFrames(2, kStep);

  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, 4.8f, 1e-5);
  EXPECT_NEAR(v.y, 3.6f, 1e-5);
  EXPECT_EQ(h.object("Kip").sprite()->name, "kip_flying");
  EXPECT_TRUE(h.created("SFX_Jmp").empty());
  EXPECT_EQ(PlyrCtrl::currentSwipe, (kip::Vec2{0, 0}));
}

class SpeedCap : public ::testing::TestWithParam<bool> {};

TEST_P(SpeedCap, KeepsTheDirectionAndLimitsTheSpeedToSix) {
  GameHarness h;
  loadKip(h, {.velocity = {8, 6}});
  AppManager::inPly = GetParam();
  h.runFrames(1, kStep);
  const kip::Vec2 v = velocityOf(h);
  EXPECT_NEAR(v.x, 4.8f, 1e-5);
  EXPECT_NEAR(v.y, 3.6f, 1e-5);

  // Below the cap nothing changes.
  h.object("Kip").body()->setVelocity({3, -4});
  h.runFrames(1, kStep);
  EXPECT_NEAR(velocityOf(h).x, 3.0f, 1e-6);
  EXPECT_NEAR(velocityOf(h).y, -4.0f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(InPlayOrNot, SpeedCap, ::testing::Bool());

// ---------------------------------------------------------------- gravity while falling

struct GravityCase {
  const char* name;
  float scale;
  bool inPly;
  float after;
};
void PrintTo(const GravityCase& c, std::ostream* os) { *os << c.name; }

class FallingGravity : public ::testing::TestWithParam<GravityCase> {};

TEST_P(FallingGravity, ALightScaleRisesToPointSixInTheFirstFallingFrame) {
  const GravityCase& c = GetParam();
  GameHarness h;
  loadKip(h, {.gravityScale = c.scale, .gravity = {0, -9.81f}});
  AppManager::inPly = c.inPly;
  h.runFrames(1, kStep);  // one physics step: Kip is falling when its per-frame step runs
  ASSERT_LT(velocityOf(h).y, -0.002f);
  EXPECT_FLOAT_EQ(h.object("Kip").body()->gravityScale(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Scales, FallingGravity,
                         ::testing::Values(GravityCase{"LandedScale", 0.3f, true, 0.6f},
                                           GravityCase{"OutOfPlay", 0.3f, false, 0.3f},
                                           GravityCase{"ScaleOfOne", 1.0f, true, 1.0f},
                                           GravityCase{"HeavierScale", 1.5f, true, 1.5f}),
                         playertest::caseName<GravityCase>);

TEST(FallingGravity, RisingOrBarelySinkingKeepsTheLightScale) {
  GameHarness h;
  loadKip(h, {.gravityScale = 0.3f, .velocity = {0, 2}});
  AppManager::inPly = true;
  h.runFrames(1, kStep);
  h.object("Kip").body()->setVelocity({0, -0.0019f});
  h.runFrames(1, kStep);
  EXPECT_FLOAT_EQ(h.object("Kip").body()->gravityScale(), 0.3f);
}

// ---------------------------------------------------------------- sprite by velocity

struct SpriteCase {
  const char* name;
  kip::Vec2 velocity;
  const char* sprite;
};
void PrintTo(const SpriteCase& c, std::ostream* os) { *os << c.name; }

class SpriteByVelocity : public ::testing::TestWithParam<SpriteCase> {};

TEST_P(SpriteByVelocity, TheLastMatchingRuleWins) {
  const SpriteCase& c = GetParam();
  GameHarness h;
  loadKip(h, {});
  auto& ctrl = h.component<PlyrCtrl>("Kip");
  ctrl.Kip_Resting = {"resting"};
  ctrl.Kip_Flying = {"flying"};
  ctrl.Kip_Down = {"down"};
  ctrl.Kip_Left = {"left"};
  ctrl.Kip_Right = {"right"};
  h.object("Kip").setSprite("as_before");
  h.object("Kip").body()->setVelocity(c.velocity);
  h.runFrames(1, kStep);
  ASSERT_EQ(velocityOf(h), c.velocity) << "no gravity and no drag in this scene";
  EXPECT_EQ(h.object("Kip").sprite()->name, c.sprite);
}

INSTANTIATE_TEST_SUITE_P(
    Velocities, SpriteByVelocity,
    ::testing::Values(SpriteCase{"AtRest", {0, 0}, "resting"}, SpriteCase{"Rising", {0, 1}, "flying"},
                      SpriteCase{"Falling", {0, -1}, "down"}, SpriteCase{"FallingLeft", {-3, -0.5f}, "down"},
                      SpriteCase{"LiftWhileMovingRight", {2, 0.15f}, "right"},
                      SpriteCase{"LevelMovingLeft", {-1, 0}, "left"},
                      SpriteCase{"SinkingSlowlyLeft", {-1, -0.19f}, "left"},
                      SpriteCase{"FastRiseWhileMovingRight", {2, 0.5f}, "flying"},
                      SpriteCase{"SlowRiseKeepsSprite", {0, 0.05f}, "as_before"},
                      SpriteCase{"SlowSinkKeepsSprite", {0, -0.1f}, "as_before"}),
    playertest::caseName<SpriteCase>);

}  // namespace
