// The presentation effects, run through the engine: motion and scale tweens, colour cycling,
// trails.
#include <gtest/gtest.h>

#include <string>

#include "game/effects/ColorLp.h"
#include "game/effects/TestText_PlayerMve.h"
#include "game/effects/TrailEffect.h"
#include "game/player/PlyrCtrl.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

// Each test builds a harness of its own, loads a small JSON scene, steps the engine in fixed
// frames and then reads the object's position, scale, colour or created copies. Successive
// `runThrough` calls in a test name later and later game times, so each check sees the state left
// by the frames before it. Most tests step by this 0.02 s; the trail tests use 0.1 s frames, which
// keep their timer sums short.
constexpr double kDt = 0.02;

// A scene of one object `Fx` carrying `componentJson`, plus a marker `Mark` at (3, 1, 7).
std::string effectScene(const std::string& objectExtra, const std::string& componentJson) {
  // `objectExtra` is spliced in straight after the sprite, so it must be empty or start with a
  // comma. The trail and fly-away tests pass a second "position" this way and count on it winning
  // over the [0, 0, 0] written here.
  return R"({"name": "Fx", "objects": [
    {"name": "Mark", "position": [3, 1, 7]},
    {"name": "Fx", "position": [0, 0, 0], "sprite": {"name": "star"})" +
         objectExtra + R"(, "components": [)" + componentJson + R"(]}]})";
}

kip::Vec3 scaleOf(GameHarness& h) { return h.object("Fx").localScale(); }

TEST(MotionEffects, AutoMoveGoesToTheMarkersXTakenAtCreationAndOnlyWhenOnlyMoveXIsSet) {
  for (bool onlyX : {true, false}) {
    GameHarness h;
    h.loadScene(effectScene("", R"({"type": "MyAutoMoveScript", "fields": {"mveToVect": "Mark", "tme": 1, "dely": 0.5,
                                  "onlyMoveX": )" + std::string(onlyX ? "true" : "false") + "}}"));
    // This frame must come before the marker is moved: a mover that read the marker afterwards
    // would head for x 8.
    h.runThrough(0.0, kDt);
    // The marker moves away after the mover took its x: the destination stays 3.
    h.object("Mark").setPosition({8, 1, 7});
    h.runThrough(0.5, kDt);
    EXPECT_NEAR(h.object("Fx").position().x, 0.0f, 1e-4) << "still waiting out the delay";
    h.runThrough(1.0, kDt);
    // The move lasts from 0.5 s to 1.5 s, so 1.0 s is its middle: 3 * 0.5 = 1.5. One frame covers
    // 0.06 units, so the 0.02 tolerance also catches a start that is one frame off.
    EXPECT_NEAR(h.object("Fx").position().x, onlyX ? 1.5f : 0.0f, 0.02f) << "halfway, linearly";
    h.runThrough(2.0, kDt);
    EXPECT_NEAR(h.object("Fx").position().x, onlyX ? 3.0f : 0.0f, 1e-4);
    // The marker stands at y 1, so a y still at 0 shows that only its x was taken.
    EXPECT_NEAR(h.object("Fx").position().y, 0.0f, 1e-6);
  }
}

// `fields` holds the whole component JSON, type included, and not just its field values. `at` is
// the game time in seconds at which the scale is compared.
struct ScaleCase {
  const char* name;
  const char* fields;
  double at;
  kip::Vec3 expected;
};

class ScaleEffects : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleEffects, ScaleAsSetUp) {
  const ScaleCase& c = GetParam();
  GameHarness h;
  h.loadScene(effectScene("", c.fields));
  h.runThrough(c.at, kDt);
  // All three axes are compared, so a case also fails if an axis it should leave alone has
  // changed.
  EXPECT_VEC3_NEAR(scaleOf(h), c.expected, 0.02f);
}

// The 0.98 s and 1.98 s rows sit one frame before their delays end. The y row is read 0.25 s into
// a 0.5 s change from 1 to 0.5, hence 0.75. For the ping-pong, `speed` is the seconds taken one
// way: with a delay of 2 and a speed of 0.5 it peaks at 2.5 s and is back at 3.0 s.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleEffects,
    ::testing::Values(
        // A one-shot x scale: unchanged through its delay, then linearly to the absolute target.
        ScaleCase{"OnlyXWaitsItsDelay", R"({"type": "MyScaleEffect", "fields": {"scalOnlyX": true, "xScal": 2, "time": 0.5, "dly": 1}})", 0.98, {1, 1, 1}},
        ScaleCase{"OnlyXHalfway", R"({"type": "MyScaleEffect", "fields": {"scalOnlyX": true, "xScal": 2, "time": 0.5, "dly": 1}})", 1.25, {1.5f, 1, 1}},
        ScaleCase{"OnlyXDone", R"({"type": "MyScaleEffect", "fields": {"scalOnlyX": true, "xScal": 2, "time": 0.5, "dly": 1}})", 2.0, {2, 1, 1}},
        ScaleCase{"OnlyYDone", R"({"type": "MyScaleEffect", "fields": {"scalOnlyY": true, "yScal": 0.5, "time": 0.5, "dly": 1}})", 1.25, {1, 0.75f, 1}},
        // The pulse ignores dly: at 0.5 s it is at its peak, at 1 s back.
        ScaleCase{"PulseIgnoresDelay", R"({"type": "MyScaleEffect", "fields": {"scalAll": true, "xScal": 2, "yScal": 3, "time": 0.5, "dly": 5}})", 0.5, {2, 3, 1}},
        ScaleCase{"PulseComesBack", R"({"type": "MyScaleEffect", "fields": {"scalAll": true, "xScal": 2, "yScal": 3, "time": 0.5, "dly": 5}})", 1.0, {1, 1, 1}},
        ScaleCase{"ThrobOfOneChangesNothing", R"({"type": "MyThrb", "fields": {"scalAmt": 1, "tme": 0.3}})", 0.45, {1, 1, 1}},
        ScaleCase{"ThrobPeak", R"({"type": "MyThrb", "fields": {"scalAmt": 1.5, "tme": 0.3}})", 0.3, {1.5f, 1.5f, 1}},
        ScaleCase{"PingPongStillBeforeItsDelay", R"({"type": "PingPongScale", "fields": {"xScale": 2, "yScale": 1.5, "speed": 0.5, "delay": 2}})", 1.98, {1, 1, 1}},
        ScaleCase{"PingPongPeakAfterItsDelay", R"({"type": "PingPongScale", "fields": {"xScale": 2, "yScale": 1.5, "speed": 0.5, "delay": 2}})", 2.5, {2, 1.5f, 1}},
        ScaleCase{"PingPongFullCycleOfOneSecond", R"({"type": "PingPongScale", "fields": {"xScale": 2, "yScale": 1.5, "speed": 0.5, "delay": 2}})", 3.0, {1, 1, 1}}),
    playertest::caseName<ScaleCase>);

TEST(MotionEffects, ThrobKeepsRunningEvenWhenItChangesNothing) {
  GameHarness h;
  h.loadScene(effectScene("", R"({"type": "MyThrb", "fields": {"scalAmt": 1, "tme": 0.3}})"));
  h.runThrough(2.0, kDt);
  // A factor of 1 leaves the scale as it was, so the scale can't show whether the throb is alive;
  // the engine's tween list can. At 2 s it is well past its first 0.3 s leg, so a one-shot tween
  // would be gone.
  EXPECT_TRUE(h.engine.tweens().running(h.object("Fx"), kip::TweenKind::ScaleBy));
}

TEST(MotionEffects, PlatfmMveStandsAtItsMarkerZIncludedFromTheFirstFrame) {
  GameHarness h;
  h.loadScene(effectScene("", R"({"type": "PlatfmMve", "fields": {"TargPs": "Mark"}})"));
  // A single frame is enough to catch a follower that lags: it would still be at the origin.
  h.runFrames(1, kDt);
  EXPECT_VEC3_NEAR(h.object("Fx").position(), (kip::Vec3{3, 1, 7}), 1e-5f);
}

TEST(MotionEffects, TestMoveDriftsTwoUnitsAndRemovesOnlyEnmy0FromItsZone) {
  GameHarness h;
  // Both foes overlap the sweeper's 1 x 1 trigger from the start, at equal distances either side,
  // and have the same body and collider. Their tags are what should decide which one goes.
  h.loadScene(R"({"name": "T", "gravity": [0, 0], "objects": [
    {"name": "Sweeper", "position": [0, 0, 0], "body": {"type": "kinematic"},
     "colliders": [{"shape": "box", "size": [1, 1], "trigger": true}], "components": [{"type": "TestMove"}]},
    {"name": "Foe0", "tag": "Enmy0", "position": [0.3, 0, 0], "body": {"type": "dynamic", "gravityScale": 0},
     "colliders": [{"shape": "circle", "radius": 0.2}]},
    {"name": "Foe", "tag": "Enmy", "position": [-0.3, 0, 0], "body": {"type": "dynamic", "gravityScale": 0},
     "colliders": [{"shape": "circle", "radius": 0.2}]}]})");
  h.runThrough(0.2, kDt);
  EXPECT_EQ(h.engine.findByName("Foe0"), nullptr);
  EXPECT_NE(h.engine.findByName("Foe"), nullptr);
  h.runThrough(1.0, kDt);
  EXPECT_NEAR(h.object("Sweeper").position().x, 1.0f, 0.03f);
  h.runThrough(2.5, kDt);
  // The drift passes x 1 at 1 s; half a second beyond the 2 s it needs at that pace, x must be 2
  // and not 2.5.
  EXPECT_NEAR(h.object("Sweeper").position().x, 2.0f, 1e-4);
}

TEST(MotionEffects, SwipeReadoutShowsTheVerticalPartOfTheLastSwipe) {
  GameHarness h;
  h.loadScene(R"({"name": "T", "objects": [{"name": "Readout", "text": {"text": "?", "ui": false},
    "components": [{"type": "TestText_PlayerMve"}]}]})");
  // `currentSwipe` is a static of `PlyrCtrl`, so the scene needs no player, but its vertical part
  // must still be zero when this frame runs.
  h.runFrames(1, kDt);
  EXPECT_EQ(h.object("Readout").text()->text, "0") << "before any swipe";
  PlyrCtrl::currentSwipe = {0.6f, -0.8f};
  h.runFrames(1, kDt);
  EXPECT_EQ(h.object("Readout").text()->text, "-0.8");
  // The text keeps as many digits as the float needs and no more: `std::to_string` would cut this
  // one to 0.707107 and pad -0.8 to -0.800000.
  EXPECT_EQ(TestText_PlayerMve::toText(0.70710677f), "0.70710677");
}

// ---------------------------------------------------------------- colour cycling

kip::Color spriteColor(GameHarness& h) { return h.object("Fx").sprite()->color; }

TEST(ColourCycling, WaitsItsDelayThenShowsTransparentBlackForOneFrameThenTheCycle) {
  GameHarness h;
  h.loadScene(effectScene("", R"({"type": "ColorLp", "fields": {"col0": "#000000", "col1": "#ffffff", "isNotUI": true, "dly": 2}})"));
  const kip::Color start = spriteColor(h);
  h.runThrough(1.98, kDt);
  EXPECT_EQ(spriteColor(h), start) << "nothing before the delay";
  // `cnLrp` turning true marks the start of cycling. Going one frame at a time stops the test on
  // that very frame, which the two colour checks below depend on.
  ColorLp& lp = h.component<ColorLp>("Fx");
  while (!lp.cnLrp) h.runFrames(1, kDt);
  EXPECT_NEAR(h.engine.time(), 2.0, kDt + 1e-6);
  // Staart runs after the per-frame steps; the next frame shows the starting value.
  h.runFrames(1, kDt);
  // `col0` is black as well, so only the alpha tells this starting value from the cycle's opaque
  // colours.
  EXPECT_EQ(spriteColor(h), (kip::Color{0, 0, 0, 0}));
  h.runFrames(1, kDt);
  EXPECT_GT(spriteColor(h).a, 0.99f);
}

TEST(ColourCycling, PhaseFollowsTheGameClockNotTheStartOfCycling) {
  // Cycling from 1.5 s, black to white: grey at first, black at 2 s, white at 3 s.
  GameHarness h;
  h.loadScene(effectScene("", R"({"type": "ColorLp", "fields": {"col0": "#000000", "col1": "#ffffff", "isNotUI": true, "dly": 1.5}})"));
  h.runThrough(1.5, kDt);  // Staart runs at the end of this frame
  h.runFrames(2, kDt);     // first frame: transparent black; second: worked out at 1.52
  // At 1.52 s the phase is 2 - 1.52 = 0.48. Counted from the start of cycling it would be only
  // about 0.02, and the check at 2.02 s would then find about 0.52 instead of nearly black.
  EXPECT_NEAR(spriteColor(h).r, 0.48f, 0.03f);
  h.runThrough(2.02, kDt);
  EXPECT_NEAR(spriteColor(h).r, 0.0f, 0.03f);
  h.runThrough(3.02, kDt);
  EXPECT_NEAR(spriteColor(h).r, 1.0f, 0.03f);
  // The phase rises from 0 to 1 in one second and falls back in the next, a period of two seconds:
  // 1.25 gives 2 - 1.25 = 0.75, and 4.0 is two whole periods, so 0.
  EXPECT_FLOAT_EQ(ColorLp::phase(0.25), 0.25f);
  EXPECT_FLOAT_EQ(ColorLp::phase(1.25), 0.75f);
  EXPECT_FLOAT_EQ(ColorLp::phase(4.0), 0.0f);
}

TEST(ColourCycling, TargetsFollowTheFlagsAndEqualColoursHold) {
  GameHarness h;
  // Equal end colours give the same result at any phase, so the time of the check doesn't matter.
  // `cnLrp` is set in the scene itself, so no delay has to run out first.
  h.loadScene(R"({"name": "T", "objects": [
    {"name": "Both", "sprite": {"name": "star"}, "text": {"text": "x", "ui": false},
     "components": [{"type": "ColorLp", "fields": {"col0": "#ff0000", "col1": "#ff0000", "isNotUI": true, "isTxt": true, "cnLrp": true}}]},
    {"name": "Panel", "image": {"size": [1, 1], "color": "#ffffff"},
     "components": [{"type": "ColorLp", "fields": {"col0": "#00ff00", "col1": "#00ff00", "cnLrp": true}}]}]})");
  h.runThrough(1.3, kDt);
  const kip::Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  // The two flags add up: with both set, the sprite and the text of the same object are coloured.
  EXPECT_EQ(h.object("Both").sprite()->color, red);
  EXPECT_EQ(h.object("Both").text()->color, red);
  EXPECT_EQ(h.object("Panel").image()->color, green) << "no flag: the UI image";
}

// ---------------------------------------------------------------- trails

TEST(Trails, CopyWhenTheTimerPassesTheIntervalDroppingTheRest) {
  struct Case {
    float interval;
    int frames;
    int copies;
  };
  // With 0.25 the timer reads 0.1, 0.2, 0.3, makes a copy and restarts from 0, so nine frames give
  // copies in the third, sixth and ninth. With 0 each frame's 0.1 is already past the interval, so
  // five frames give five copies.
  for (const Case c : {Case{0.25f, 9, 3}, Case{0.0f, 5, 5}}) {
    GameHarness h;
    h.addTemplate("Dot", R"({"name": "Dot", "sprite": {"name": "star"}})");
    h.loadScene(effectScene(R"(, "position": [1, 2, 3])",
                            R"({"type": "TrailEffect", "fields": {"Prefab_TrailObject": "Dot", "SpnIntrl": )" +
                                std::to_string(c.interval) + "}}"));
    h.runFrames(c.frames, 0.1);
    const auto copies = h.created("Dot");
    ASSERT_EQ(static_cast<int>(copies.size()), c.copies) << "interval " << c.interval;
    // "f" counts frames from 0, so 2 is the third frame.
    if (c.interval > 0) EXPECT_EQ(copies[0]["f"], 2) << "timer 0.1, 0.2, 0.3: the third frame";
    EXPECT_VEC3_NEAR(playertest::positionOf(copies[0]), (kip::Vec3{1, 2, 3}), 1e-5f);
    // The copy fades out in 0.2 s and stays.
    h.runFrames(3, 0.1);
    // The copy is looked up by id because later copies bear the same name. Finding it at all shows
    // that fading out doesn't remove it.
    kip::Object* first = h.engine.findById(copies[0]["id"].get<std::uint64_t>());
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->sprite()->color.a, 0.0f, 1e-5);
  }
}

TEST(Trails, NoCopiesWhileTheGameStandsStill) {
  GameHarness h;
  h.addTemplate("Dot", R"({"name": "Dot", "sprite": {"name": "star"}})");
  // An interval of 0 is the strictest setting: with no game time passing the timer stays at 0, and
  // 0 must not count as past 0.
  h.loadScene(effectScene("", R"({"type": "TrailEffect", "fields": {"Prefab_TrailObject": "Dot", "SpnIntrl": 0}})"));
  h.engine.setTimeScale(0);
  h.runFrames(10, 0.1);
  EXPECT_TRUE(h.created("Dot").empty());
}

TEST(LifeFlyAway, FadesInOneSecondAndFloatsUpOverItsTime) {
  GameHarness h;
  h.loadScene(effectScene(R"(, "position": [2, 1, 80])", R"({"type": "LfeFlyAwy", "fields": {"tme": 2}})"));
  h.runThrough(1.0, kDt);
  // The fade takes one second whatever `tme` is, while the rise of one unit is spread over `tme`.
  // With `tme` 2, at 1 s the sprite is already invisible but only halfway up, at 1.5.
  EXPECT_NEAR(spriteColor(h).a, 0.0f, 0.03f);
  EXPECT_NEAR(h.object("Fx").position().y, 1.5f, 0.03f);
  h.runThrough(2.2, kDt);
  EXPECT_NEAR(h.object("Fx").position().y, 2.0f, 1e-4);
  EXPECT_NEAR(h.object("Fx").position().x, 2.0f, 1e-6);
}

}  // namespace
