// The aim shown while a drag is held: it must be the push the release then gives, on a landing
// surface, in the air and at the cap, and its dotted path must be where that push carries Kip.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/flow/AppManager.h"
#include "game/player/AimGuide.h"
#include "game/player/PlyrCtrl.h"
#include "tests/game/DrawnBox.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using nlohmann::json;
using playertest::GameHarness;
using playertest::kStep;

// Kip (unit mass, no gravity) beside the aim's parts, as a stage holds them.
void loadKipAndAim(GameHarness& h, float kipY, bool steering) {
  h.addMarkers({"SFX_Jmp"});
  json kip = {{"name", "Kip"},
              {"tag", "Player"},
              {"position", {0, kipY, 0}},
              {"body", {{"type", "dynamic"}, {"mass", 1}, {"gravityScale", 1}}},
              {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.4}}})},
              {"components", json::array({{{"type", "PlyrCtrl"}, {"fields", {{"SFX_Jmp", "SFX_Jmp"}}}}})}};
  json dots = json::array();
  json parts = json::array({{{"name", "Bar"}, {"image", {{"size", {1, 0.1}}, {"color", "#ffffff00"}}}},
                            {{"name", "Head"}, {"image", {{"size", {0.3, 0.3}}, {"color", "#ffffff00"}}}},
                            {{"name", "Wait"}, {"text", {{"text", "wait"}, {"color", "#ffffff00"}}}},
                            {{"name", "Spawn"}, {"position", {0, kipY, 0}}}});
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Dot" + std::to_string(i);
    dots.push_back(name);
    parts.push_back({{"name", name}, {"image", {{"size", {0.1, 0.1}}, {"color", "#ffffff00"}}}});
  }
  json aim = {{"name", "Aim"},
              {"components", json::array({{{"type", "AimGuide"},
                                           {"fields", {{"bar", "Bar"}, {"head", "Head"}, {"dots", dots},
                                                       {"waitTxt", "Wait"}, {"spnPos", "Spawn"}}}}})}};
  json objects = json::array({kip, aim});
  for (auto& p : parts) objects.push_back(p);
  if (steering)
    objects.push_back({{"name", "Zone"},
                       {"tag", "Kip_Collid"},
                       {"position", {0, kipY, 0}},
                       {"body", {{"type", "static"}}},
                       {"colliders", json::array({{{"shape", "box"}, {"size", {10, 10}}, {"trigger", true}}})}});
  h.loadScene(json{{"gravity", {0, 0}}, {"fixedStep", kStep}, {"objects", objects}}.dump());
}

struct AimCase {
  const char* name;
  bool steering;  // on a landing surface
  float kipY;
  kip::Vec2 press, release;
  bool capped;
};
void PrintTo(const AimCase& c, std::ostream* os) { *os << c.name; }

class AimEqualsPush : public ::testing::TestWithParam<AimCase> {};

TEST_P(AimEqualsPush, WhatTheHeldDragShowsIsWhatItsReleaseGives) {
  const AimCase& c = GetParam();
  GameHarness h;
  loadKipAndAim(h, c.kipY, c.steering);
  AppManager::inPly = true;
  AppManager::lfeCnt = 4;
  h.runFrames(1, kStep);
  ASSERT_EQ(h.component<PlyrCtrl>("Kip").canControl(), c.steering);
  const AimGuide& aim = h.component<AimGuide>("Aim");

  h.engine.input().pressPrimary(c.press);
  h.runFrames(1, kStep);
  h.engine.input().movePointer(c.release);
  h.runFrames(1, kStep);
  ASSERT_EQ(aim.shown(), AimGuide::Shown::Push);
  const kip::Vec2 shownDirection = aim.direction();
  const float shownForce = aim.force();
  // The arrow: as long and as hot as the push is strong, laid along it, starting at Kip.
  const float share = shownForce / PlyrCtrl::releaseForceCap();
  EXPECT_NEAR(aim.length(), aim.minLen + (aim.maxLen - aim.minLen) * share, 1e-5);
  if (c.capped) {
    EXPECT_FLOAT_EQ(shownForce, PlyrCtrl::releaseForceCap());
    EXPECT_EQ(aim.color(), aim.fullClr) << "the cap shows in the strongest colour";
  } else {
    EXPECT_LT(shownForce, PlyrCtrl::releaseForceCap());
    EXPECT_NE(aim.color(), aim.fullClr);
  }
  const kip::Vec3 bar = h.object("Bar").position();
  EXPECT_NEAR(bar.x, shownDirection.x * aim.length() * 0.5f, 1e-4);
  EXPECT_NEAR(bar.y, c.kipY + shownDirection.y * aim.length() * 0.5f, 1e-4);
  EXPECT_NEAR(h.object("Bar").rotation().z, std::atan2(shownDirection.y, shownDirection.x) * 57.29578f, 1e-3);
  EXPECT_GT(h.object("Bar").color()->a, 0.5f) << "drawn";
  EXPECT_EQ(h.object("Wait").color()->a, 0.0f) << "no wait while Kip takes the drag";

  h.engine.input().releasePrimary(c.release);
  h.runFrames(1, kStep);
  // Exactly, not nearly: the aim and the release work it out with the same sums.
  EXPECT_EQ(PlyrCtrl::currentSwipe, shownDirection);
  EXPECT_EQ(h.component<PlyrCtrl>("Kip").mveFrce, shownForce);
  EXPECT_EQ(aim.shown(), AimGuide::Shown::Nothing) << "gone with the release";
  EXPECT_EQ(h.object("Bar").color()->a, 0.0f);
}

const kip::Vec2 kTilted = kip::Vec2{300, 2} * (1.0f / std::sqrt(300.0f * 300.0f + 4.0f));

INSTANTIATE_TEST_SUITE_P(
    Drags, AimEqualsPush,
    ::testing::Values(AimCase{"GroundShortUp", true, 0, {500, 200}, {500, 500}, false},
                      AimCase{"GroundDiagonal", true, 0, {500, 200}, {800, 600}, false},
                      AimCase{"GroundAtTheCap", true, 0, {500, 100}, {500, 1000}, true},
                      // In the air: sideways only, tilted by Kip's height, and half as strong, so
                      // a drag that would hit the cap on a ledge does not in the air.
                      AimCase{"AirSidewaysAtHeight2", false, 2, {100, 500}, {400, 700}, false},
                      AimCase{"AirLongDragIsHalvedNotCapped", false, 0, {100, 300}, {1100, 300}, false},
                      AimCase{"AirAtTheCap", false, 0, {1700, 300}, {200, 900}, true}),
    playertest::caseName<AimCase>);

TEST(AimEqualsPush, TheAirHalvesTheSameDrag) {
  float forces[2] = {0, 0};
  for (const bool steering : {true, false}) {
    GameHarness h;
    loadKipAndAim(h, 0, steering);
    AppManager::inPly = true;
    AppManager::lfeCnt = 4;
    h.runFrames(1, kStep);
    h.engine.input().pressPrimary({200, 300});
    h.runFrames(1, kStep);
    h.engine.input().movePointer({500, 300});
    h.runFrames(1, kStep);
    forces[steering ? 0 : 1] = h.component<AimGuide>("Aim").force();
  }
  EXPECT_FLOAT_EQ(forces[0], 300.0f / 18000.0f);
  EXPECT_FLOAT_EQ(forces[1], forces[0] * 0.5f);
}

// A finger: the lifted touch stops Kip dead, then the release's push acts on the body at rest;
// the aim shows that push, and its path starts from rest.
TEST(AimEqualsPush, ATouchShowsThePushThatActsOnKipStoppedDead) {
  GameHarness h;
  loadKipAndAim(h, 0, true);
  AppManager::inPly = true;
  AppManager::lfeCnt = 4;
  h.runFrames(1, kStep);
  h.object("Kip").body()->setVelocity({1.5f, -0.5f});
  h.engine.input().touchBegin({600, 300}, 1);
  h.runFrames(1, kStep);
  h.engine.input().touchMove({900, 500});
  h.runFrames(1, kStep);
  const AimGuide& aim = h.component<AimGuide>("Aim");
  ASSERT_EQ(aim.shown(), AimGuide::Shown::Push);
  const kip::Vec2 direction = aim.direction();
  const float force = aim.force();
  ASSERT_GT(force, 0.0f);
  ASSERT_FALSE(aim.path().empty());
  // A resting single-tap finger also pulls Kip down a little in the same step: the path counts it.
  const kip::Vec2 pull{0.0f, -0.001f};
  const kip::Vec2 launch = (direction * force + pull) * kStep;  // unit mass, from rest
  EXPECT_EQ(aim.pull(), pull);
  // Sideways nothing else acts on the path: its first point is one step of the push from Kip.
  const float kipX = h.object("Kip").position().x;
  EXPECT_NEAR(aim.path().front().x - kipX, launch.x * kStep, 1e-6);
  h.engine.input().touchEnd({900, 500});
  h.runFrames(2, kStep);
  const kip::Vec2 v = h.object("Kip").body()->velocity();
  EXPECT_NEAR(v.x, launch.x, 1e-7) << "stopped dead, then pushed as shown";
  EXPECT_NEAR(v.y, launch.y, 1e-7);
}

// On the real stage, with Kip's real body: the dots lie where the push carries Kip.
TEST(AimPath, TheDotsAreWhereKipFlies) {
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runThrough(3.6, 1.0 / 60.0);
  kip::Object* kip = h.engine.findWithTag("Player");
  ASSERT_NE(kip, nullptr);
  ASSERT_TRUE(kip->getComponent<PlyrCtrl>()->canControl()) << "standing on the floor";
  const AimGuide& aim = h.component<AimGuide>("AimGuide");

  h.engine.input().pressPrimary({960, 300});
  h.runFrames(1, 1.0 / 60.0);
  h.engine.input().movePointer({1160, 700});
  h.runFrames(1, 1.0 / 60.0);
  ASSERT_EQ(aim.shown(), AimGuide::Shown::Push);
  const std::vector<kip::Vec2> path = aim.path();
  ASSERT_GE(path.size(), 20u);
  const kip::Vec3 start = kip->position();

  h.engine.input().releasePrimary({1160, 700});
  // Follow Kip's flight physics step by physics step: the frame whose physics step pushes is the
  // first after the release, and each 0.02 s step is one point of the path.
  const double pushAt = h.engine.time() + 1.0 / 60.0;
  for (std::size_t step : {4u, 10u, 19u}) {
    h.runUntil(pushAt + 0.02 * static_cast<double>(step + 1), 1.0 / 60.0);
    const kip::Vec3 now = kip->position();
    // Frames and physics steps do not fall together: allow for a step's travel either way.
    EXPECT_NEAR(now.x, path[step].x, 0.15f) << "after step " << step << " from x " << start.x;
    EXPECT_NEAR(now.y, path[step].y, 0.15f) << "after step " << step << " from y " << start.y;
  }
}

// On Stage1 with the stage's own bodies: where the dotted path says Kip is after each physics
// step is where Kip then is, along the floor (the rub of the floor stops a slide), up onto a
// ledge, a short nudge and a push in the air. Frames of one physics step each, so that path
// point k is Kip's place after the k+1th frame following the release.
struct FlightCase {
  const char* name;
  kip::Vec2 press, release;   // screen pixels, y up
  bool inTheAir;              // a first fling up, then this drag while Kip flies
};
void PrintTo(const FlightCase& c, std::ostream* os) { *os << c.name; }

class AimPathOnStage : public ::testing::TestWithParam<FlightCase> {};

TEST_P(AimPathOnStage, EveryPointIsWhereKipIsAtThatStep) {
  const FlightCase& c = GetParam();
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  const double dt = h.engine.fixedStep();
  h.runThrough(3.2, dt);
  kip::Object* kip = h.engine.findWithTag("Player");
  ASSERT_NE(kip, nullptr);
  ASSERT_TRUE(kip->getComponent<PlyrCtrl>()->canControl()) << "standing on the floor";
  if (c.inTheAir) {
    h.engine.input().pressPrimary({960, 200});
    h.runFrames(1, dt);
    h.engine.input().movePointer({960, 700});
    h.runFrames(1, dt);
    h.engine.input().releasePrimary({960, 700});
    h.runFrames(12, dt);
    ASSERT_FALSE(kip->getComponent<PlyrCtrl>()->canControl()) << "flying";
  }
  const AimGuide& aim = h.component<AimGuide>("AimGuide");
  h.engine.input().pressPrimary(c.press);
  h.runFrames(1, dt);
  h.engine.input().movePointer(c.release);
  h.runFrames(1, dt);
  ASSERT_EQ(aim.shown(), AimGuide::Shown::Push);
  const std::vector<kip::Vec2> path = aim.path();
  ASSERT_FALSE(path.empty());
  const float shownForce = aim.force();

  // The path is what a release now would do; the release's frame is one without a physics step
  // (as one frame in six is at 60 frames a second), so Kip has not moved on since it was drawn.
  // The push waits for the next physics step.
  h.engine.input().releasePrimary(c.release);
  h.runFrames(1, 0.0);
  ASSERT_EQ(kip->getComponent<PlyrCtrl>()->mveFrce, shownForce);
  float farthest = 0;
  for (std::size_t k = 0; k < path.size(); ++k) {
    h.runFrames(1, dt);
    const kip::Vec3 now = kip->position();
    farthest = std::max(farthest, std::abs(now.x - path.front().x) + std::abs(now.y - path.front().y));
    EXPECT_NEAR(now.x, path[k].x, 0.03f) << "after step " << k;
    EXPECT_NEAR(now.y, path[k].y, 0.03f) << "after step " << k;
  }
  EXPECT_GT(farthest, 0.3f) << "the case moves Kip far enough to tell";
}

INSTANTIATE_TEST_SUITE_P(
    Drags, AimPathOnStage,
    ::testing::Values(FlightCase{"FloorLeftAtTheCap", {1500, 300}, {300, 320}, false},
                      FlightCase{"FloorRightAtTheCap", {300, 300}, {1500, 320}, false},
                      FlightCase{"FloorShortRight", {900, 300}, {1150, 300}, false},
                      FlightCase{"UpOntoTheLedge", {960, 200}, {1160, 760}, false},
                      FlightCase{"StraightUpAtTheCap", {960, 100}, {960, 900}, false},
                      FlightCase{"InTheAirLeft", {1500, 500}, {600, 500}, true}),
    playertest::caseName<FlightCase>);

TEST(AimWhileWaiting, ADragBeforeKipIsInPlayIsGreyedAndSaysWait) {
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runThrough(1.0, 1.0 / 60.0);
  ASSERT_FALSE(AppManager::inPly) << "GET READY";
  const AimGuide& aim = h.component<AimGuide>("AimGuide");
  h.engine.input().pressPrimary({960, 300});
  h.runFrames(1, 1.0 / 60.0);
  h.engine.input().movePointer({1160, 600});
  h.runFrames(1, 1.0 / 60.0);
  EXPECT_EQ(aim.shown(), AimGuide::Shown::Waiting);
  EXPECT_EQ(aim.color(), aim.waitClr);
  EXPECT_EQ(aim.force(), 0.0f) << "nothing will be pushed";
  EXPECT_GT(h.object("AimWait").color()->a, 0.0f);
  EXPECT_EQ(h.object("AimWait").text()->text, "wait…");
  // Held on into play, it is still not Kip's drag: still waiting, and its release pushes nothing.
  h.runThrough(3.5, 1.0 / 60.0);
  ASSERT_TRUE(AppManager::inPly);
  EXPECT_EQ(aim.shown(), AimGuide::Shown::Waiting);
  h.engine.input().releasePrimary({1160, 600});
  h.runFrames(1, 1.0 / 60.0);
  EXPECT_EQ(aim.shown(), AimGuide::Shown::Nothing);
  EXPECT_EQ(h.object("AimWait").color()->a, 0.0f);
  EXPECT_EQ(h.engine.findWithTag("Player")->getComponent<PlyrCtrl>()->flings(), 0);
  // A new drag is Kip's.
  h.engine.input().pressPrimary({960, 300});
  h.runFrames(1, 1.0 / 60.0);
  h.engine.input().movePointer({1160, 600});
  h.runFrames(1, 1.0 / 60.0);
  EXPECT_EQ(aim.shown(), AimGuide::Shown::Push);
}

TEST(AimWhileWaiting, APressOnTheBannerOrAButtonShowsNoAim) {
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runThrough(3.6, 1.0 / 60.0);
  // The pause button at the top right takes its press: no aim for Kip.
  const kip::Vec3 btn = h.object("PauseBtn").position();
  const kip::Vec2 onButton{960 + btn.x * 100, 540 + btn.y * 100};
  h.engine.input().pressPrimary(onButton);
  h.runFrames(1, 1.0 / 60.0);
  h.engine.input().movePointer(onButton - kip::Vec2{300, 300});
  h.runFrames(1, 1.0 / 60.0);
  EXPECT_EQ(h.component<AimGuide>("AimGuide").shown(), AimGuide::Shown::Nothing);
}

// "wait…" is read whole beside the grey arrow: past its tip, never on the arrow, and never past
// the screen's edges or under the HUD, even when Kip comes in by a wall. Drawn and measured.
TEST(AimWhileWaiting, TheWaitSaysItselfBesideTheArrowAndOnScreen) {
  constexpr int kHudRowPixels = 100;
  const struct {
    const char* name;
    kip::Vec2 spawn;  // world
    kip::Vec2 drag;   // logical pixels, y up
    bool clearOfArrow;  // room beyond the tip: it must not touch the arrow
  } cases[] = {{"to the right", {0.0f, -1.0f}, {260, 0}, true},
               {"to the left", {0.0f, -1.0f}, {-260, 0}, true},
               {"up", {0.0f, -1.0f}, {0, 260}, true},
               {"down", {0.0f, 1.0f}, {0, -260}, true},
               {"left by the left wall", {-9.0f, -4.55f}, {-300, 0}, false},
               {"right by the right wall", {9.0f, -1.0f}, {300, 0}, false},
               {"up under the HUD", {0.0f, 3.6f}, {0, 300}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    h.runThrough(1.0, 1.0 / 60.0);
    ASSERT_FALSE(AppManager::inPly) << "GET READY";
    h.object("PlayerSpawn").setPosition({c.spawn.x, c.spawn.y, 0});
    h.engine.input().pressPrimary({960, 540});
    h.runFrames(1, 1.0 / 60.0);
    h.engine.input().movePointer({960 + c.drag.x, 540 + c.drag.y});
    h.runFrames(1, 1.0 / 60.0);
    ASSERT_EQ(h.component<AimGuide>("AimGuide").shown(), AimGuide::Shown::Waiting);

    kip::DrawList items, arrow, wait;
    h.engine.buildDrawList(items);
    for (const kip::DrawItem& d : items) {
      if (d.kind == kip::DrawKind::Sprite && (d.sprite == "aim_bar" || d.sprite == "aim_head")) arrow.push_back(d);
      if (d.kind == kip::DrawKind::Text && d.text == "wait…") wait.push_back(d);
    }
    ASSERT_EQ(wait.size(), 1u);
    ASSERT_EQ(arrow.size(), 2u);
    const drawn::PixelBox text = drawn::boxOf(wait), shaft = drawn::boxOf(arrow);
    ASSERT_FALSE(text.empty());
    EXPECT_GT(text.x0, 0) << "not cut at the left edge";
    EXPECT_LT(text.x1, kip::kLogicalWidth - 1) << "not cut at the right edge";
    EXPECT_GE(text.y0, kHudRowPixels) << "not under the HUD";
    EXPECT_LT(text.y1, kip::kLogicalHeight - 1) << "not cut at the bottom";
    if (c.clearOfArrow) {
      ASSERT_FALSE(shaft.empty());
      EXPECT_FALSE(text.overlaps(shaft)) << "text " << text.x0 << ".." << text.x1 << " x " << text.y0 << ".."
                                         << text.y1 << ", arrow " << shaft.x0 << ".." << shaft.x1 << " x "
                                         << shaft.y0 << ".." << shaft.y1;
    }
  }
}

}  // namespace
