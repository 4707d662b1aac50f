// The two animations that take Kip's place: the death spin and fade, and the stage-clear bounce.
#include <cmath>

#include "game/player/KipClear_Jump.h"
#include "game/player/Kip_DethSequ.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

// Fine frames, so that each moment of the timeline is met within a millisecond.
constexpr double kFine = 0.001;

class DeathSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    h.loadScene(R"({"objects": [{"name": "Deth", "position": [1, 2, 0], "sprite": {"name": ""},
      "components": [{"type": "Kip_DethSequ"}]}]})");
    auto& seq = h.component<Kip_DethSequ>("Deth");
    seq.sprt0 = {"deth_0"};
    seq.sprt1 = {"deth_1"};
    seq.sprt2 = {"deth_2"};
  }
  kip::Object* deth() { return h.engine.findByName("Deth"); }
  GameHarness h;
};

TEST_F(DeathSequence, SpinsToExactlyUpsideDownThenFadesOutDriftingHalfAUnitUp) {
  h.runThrough(0.5, kFine);
  const float spinning = deth()->rotation().z;
  EXPECT_GT(spinning, 0.0f);
  EXPECT_LT(spinning, 7020.0f);
  h.runThrough(1.0, kFine);
  EXPECT_NEAR(deth()->rotation().z, 7020.0f, 0.01f) << "19.5 turns in the first second";

  h.runThrough(1.002, kFine);
  EXPECT_EQ(deth()->rotation().z, 180.0f);
  EXPECT_FLOAT_EQ(deth()->color()->a, 1.0f) << "the fade waits until 1.01 s";
  EXPECT_VEC3_NEAR(deth()->position(), (kip::Vec3{1, 2, 0}), 1e-6);

  h.runThrough(1.51, kFine);  // half-way through the linear fade and drift
  EXPECT_NEAR(deth()->color()->a, 0.5f, 0.002f);
  EXPECT_VEC3_NEAR(deth()->position(), (kip::Vec3{1, 2.25f, 0}), 1e-3);

  h.runThrough(2.011, kFine);
  EXPECT_FLOAT_EQ(deth()->color()->a, 0.0f);
  EXPECT_VEC3_NEAR(deth()->position(), (kip::Vec3{1, 2.5f, 0}), 1e-4);
}

TEST_F(DeathSequence, RunsItsThreeSpritesAndRemovesItselfAtAbout2_17Seconds) {
  std::string shown;
  std::vector<std::pair<std::string, double>> changes;  // sprite and the frame time it appeared
  double removedAt = -1;
  while (h.engine.time() < 3.0) {
    const double frameTime = h.engine.time();
    h.runFrames(1, kFine);
    if (!deth()) {
      removedAt = frameTime;
      break;
    }
    if (deth()->sprite()->name != shown) {
      shown = deth()->sprite()->name;
      changes.emplace_back(shown, frameTime);
    }
  }
  ASSERT_EQ(changes.size(), 3u);
  const char* names[] = {"deth_0", "deth_1", "deth_2"};
  const double times[] = {1.01, 1.34, 1.67};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(changes[i].first, names[i]);
    EXPECT_NEAR(changes[i].second, times[i], 0.003) << names[i];
  }
  EXPECT_NEAR(removedAt, 2.17, 0.004);
  EXPECT_NEAR(removedAt - changes[2].second, 0.5, 0.0015) << "the last sprite is shown for its last half second";
}

TEST(ClearBounce, RisesAndFallsAtConstantSpeedBetweenItsStartAndThreeTenthsAbove) {
  GameHarness h;
  h.loadScene(R"({"objects": [{"name": "Clear", "position": [-2, 1, 0],
    "components": [{"type": "KipClear_Jump", "fields": {"yAmnt": 0.3, "tme": 0.5}}]}]})");
  constexpr double dt = 0.01;
  // One leg up in 0.5 s, one down in 0.5 s: a triangle wave of 0.6 units per second, checked at
  // every frame over two and a half periods.
  for (int frame = 0; frame < 250; ++frame) {
    h.runFrames(1, dt);
    const kip::Vec3 p = h.object("Clear").position();
    const double t = frame * dt;
    const double phase = std::fmod(t, 1.0);
    const double expected = 1.0 + (phase <= 0.5 ? phase : 1.0 - phase) * 0.6;
    ASSERT_NEAR(p.y, expected, 1e-4) << "at " << t << " s";
    ASSERT_FLOAT_EQ(p.x, -2.0f);
  }
}

}  // namespace
