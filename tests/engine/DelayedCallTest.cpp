// Delayed calls of named operations on game time, and the time scale that stops game time.
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

using DelayedCall = ProbeTest;

constexpr const char* kTwoProbes = R"({"objects": [
  {"name": "A", "components": [{"type": "Early", "fields": {"label": "A"}}]},
  {"name": "Z", "components": [{"type": "Late", "fields": {"label": "Z"}}]}
]})";

// Delay 0 from a per-frame step runs in the same frame, once every per-frame step is done; from
// a delayed call it runs in the next frame, so a call that keeps asking again cannot hold a frame.
TEST_F(DelayedCall, DelayZeroRunsAtTheNextOpportunity) {
  h.loadScene(kTwoProbes);
  Probe& a = probe("A");
  a.onUpdate = [](Probe& p) {
    if (p.updates == 1) p.invoke("Ping", 0);
  };
  a.onPing = [](Probe& p) {
    if (p.pings < 3) p.invoke("Ping", 0);
  };
  for (int i = 0; i < 4; ++i) {
    note("frame");
    h.runFrames(1);
  }
  EXPECT_EQ(journalWithoutPhysics(), (std::vector<std::string>{"frame", "A.start", "Z.start", "A.update", "Z.update", "A.Ping",  //
                                                 "frame", "A.update", "Z.update", "A.Ping",                        //
                                                 "frame", "A.update", "Z.update", "A.Ping",                        //
                                                 "frame", "A.update", "Z.update"}));
}

// Calls that come due in one frame run by due time, and calls due at the same time in the order
// they were asked for, whichever component asked.
struct DueTogetherCase {
  const char* name;
  std::vector<std::pair<const char*, double>> asked;  // probe and delay, in the order asked
  std::vector<std::string> ran;
};

TEST_F(DelayedCall, CallsThatComeDueTogetherRunInDueTimeOrderThenInTheOrderAsked) {
  const DueTogetherCase cases[] = {
      {"by due time", {{"Z", 0.3}, {"A", 0.2}, {"Z", 0.1}}, {"Z.Ping", "A.Ping", "Z.Ping"}},
      {"same time, as asked", {{"Z", 0.2}, {"A", 0.2}, {"A", 0.2}}, {"Z.Ping", "A.Ping", "A.Ping"}},
      {"two times, each as asked", {{"Z", 0.3}, {"A", 0.2}, {"Z", 0.2}, {"A", 0.3}}, {"A.Ping", "Z.Ping", "Z.Ping", "A.Ping"}},
      {"zero delays, as asked", {{"Z", 0}, {"A", 0}, {"Z", 0}}, {"Z.Ping", "A.Ping", "Z.Ping"}},
  };
  for (const DueTogetherCase& c : cases) {
    SCOPED_TRACE(c.name);
    journal().clear();
    EngineHarness fresh(probeRegistry());
    fresh.loadScene(kTwoProbes);
    for (const auto& [who, delay] : c.asked) probeOn(fresh.engine, who).invoke("Ping", delay);
    fresh.runFrames(2, 0.5);  // every call comes due in the frame that starts at 0.5 or before
    std::vector<std::string> pings;
    for (const auto& l : journal())
      if (l.find(".Ping") != std::string::npos) pings.push_back(l);
    EXPECT_EQ(pings, c.ran);
  }
}

TEST_F(DelayedCall, RepeatingCallRunsEveryIntervalUntilCancelled) {
  h.loadScene(kTwoProbes);
  std::vector<double> atA, atZ;
  Probe& a = probe("A");
  Probe& z = probe("Z");
  a.onPing = [&](Probe& p) { atA.push_back(p.engine().time()); };
  z.onPing = [&](Probe& p) { atZ.push_back(p.engine().time()); };
  a.invokeRepeating("Ping", 0.5, 0.25);
  z.invokeRepeating("Ping", 0, 0.5);  // at once, then every half second
  h.runUntil(1.5, 0.25);
  EXPECT_EQ(atA, (std::vector<double>{0.5, 0.75, 1.0, 1.25}));
  EXPECT_EQ(atZ, (std::vector<double>{0.0, 0.5, 1.0}));

  a.cancelInvoke("Ping");
  h.runUntil(2.5, 0.25);
  EXPECT_EQ(atA.size(), 4u);
  EXPECT_EQ(atZ.size(), 5u);
}

TEST_F(DelayedCall, PendingCallsDieWithTheirComponent) {
  h.loadScene(kTwoProbes);
  Probe& a = probe("A");
  a.invoke("Ping", 0.5);
  a.invokeRepeating("Ping", 0.1, 0.1);
  probe("Z").invoke("Ping", 0.5);
  h.runFrames(1, 0.25);
  ASSERT_EQ(h.engine.pendingCalls(), 3u);
  h.engine.destroy(h.engine.findByName("A"));
  h.runUntil(2, 0.25);
  EXPECT_TRUE(journalOf("A.Ping").empty());
  EXPECT_EQ(journalOf("Z.Ping").size(), 1u);
  EXPECT_EQ(h.engine.pendingCalls(), 0u);
}

// At time scale 0 game time, physics, delayed calls, delayed destruction and tweens stand still;
// per-frame steps go on. Set back to 1, everything picks up where it stood.
TEST(TimeScale, ZeroStopsGameTimeButNotPerFrameSteps) {
  journal().clear();
  EngineHarness h(probeRegistry());
  h.loadScene(R"({"gravity": [0, -10], "objects": [
    {"name": "Ball", "position": [0, 0, 0], "body": {"type": "dynamic"}, "colliders": [{"shape": "circle", "radius": 0.2}]},
    {"name": "Clock", "components": [{"type": "Probe", "fields": {"label": "clock"}}]},
    {"name": "Slider"},
    {"name": "Fuse"}
  ]})");
  kip::Engine& e = h.engine;
  Probe& clock = probeOn(e, "Clock");
  kip::Object* ball = e.findByName("Ball");
  kip::Object* slider = e.findByName("Slider");
  const kip::ObjectRef fuse = e.findByName("Fuse")->ref();
  e.tween(*slider, kip::TweenKind::MoveTo, {{"x", 10}, {"time", 1}, {"easetype", 21}});
  clock.invoke("Ping", 0.3);
  e.destroy(fuse.get(), 0.3);
  h.runUntil(0.2, 0.05);

  e.setTimeScale(0);
  h.runFrames(1, 0.05);  // the frame in which the scale changed
  const double time = e.time();
  const float ballY = ball->position().y;
  const float sliderX = slider->position().x;
  const int updates = clock.updates, fixed = clock.fixedUpdates;
  const double unscaled = e.unscaledTime();
  h.runFrames(40, 0.05);
  EXPECT_EQ(e.time(), time);
  EXPECT_EQ(e.deltaTime(), 0.0f);
  EXPECT_NEAR(e.unscaledTime(), unscaled + 2.0, 1e-9);
  EXPECT_EQ(clock.updates, updates + 40);
  EXPECT_EQ(clock.fixedUpdates, fixed);
  EXPECT_EQ(ball->position().y, ballY);
  EXPECT_EQ(slider->position().x, sliderX);
  EXPECT_EQ(clock.pings, 0);
  EXPECT_TRUE(fuse);
  EXPECT_LT(ballY, 0.0f) << "the ball should have been falling before the stop";
  EXPECT_GT(sliderX, 0.0f);

  e.setTimeScale(1);
  h.runUntil(1.2, 0.05);
  EXPECT_EQ(clock.pings, 1);
  EXPECT_FALSE(fuse);
  EXPECT_LT(ball->position().y, ballY);
  EXPECT_FLOAT_EQ(slider->position().x, 10.0f);
  const auto scales = h.events("timescale");
  ASSERT_EQ(scales.size(), 2u);
  EXPECT_EQ(scales[0]["value"], 0.0);
  EXPECT_EQ(scales[1]["value"], 1.0);
}

}  // namespace
}  // namespace kiptest
