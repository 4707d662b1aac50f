// The window's clock: the game steps in fixed frames out of the real time gone by, so it plays
// the same at any screen rate, keeps pace with the clock, and a stall costs a few steps at most.
#include <gtest/gtest.h>

#include <vector>

#include "app/RunLoops.h"

namespace {

using app::FixedSteps;

struct Screen {
  const char* name;
  std::vector<double> frameMs;  // the real frames' lengths, repeated over the run
  int frames;                   // how many real frames
  int fewestPerFrame, mostPerFrame;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

class WindowClock : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowClock, StepsKeepPaceWithTheClockInFixedFrames) {
  const Screen& sc = GetParam();
  FixedSteps clock;
  double real = 0;
  long long steps = clock.take(0);  // the first frame steps once, whatever came before
  EXPECT_EQ(steps, 1);
  for (int i = 0; i < sc.frames; ++i) {
    const double ms = sc.frameMs[static_cast<std::size_t>(i) % sc.frameMs.size()];
    real += ms / 1000;
    const int n = clock.take(ms / 1000);
    EXPECT_GE(n, sc.fewestPerFrame) << "frame " << i;
    EXPECT_LE(n, sc.mostPerFrame) << "frame " << i;
    steps += n;
  }
  // Game time is the steps' time: it stays within a step of the clock's.
  EXPECT_NEAR((steps - 1) * FixedSteps::kStep, real, FixedSteps::kStep * 1.01) << sc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowClock,
    ::testing::Values(
        // A 60 Hz screen's timer jitters around its 16.67 ms: still exactly one step every frame.
        Screen{"SixtyHertzWithJitter", {16.2, 17.1, 16.6, 16.9, 16.4, 16.8}, 3600, 1, 1},
        Screen{"OneFortyFourHertz", {1000.0 / 144}, 1440, 0, 1},
        Screen{"SeventyFiveHertz", {1000.0 / 75}, 750, 0, 1},
        Screen{"ThirtyHertz", {1000.0 / 30}, 300, 2, 2}),
    [](const ::testing::TestParamInfo<Screen>& p) { return std::string(p.param.name); });

TEST(WindowClock, AStallCostsAtMostItsFewStepsAndThenTheGameGoesOnAtPace) {
  FixedSteps clock;
  clock.take(0);
  EXPECT_EQ(clock.take(2.5), FixedSteps::kMostSteps) << "a dragged window or a hidden page";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(clock.take(1.0 / 60), 1) << "frame " << i << " after the stall";
  EXPECT_EQ(clock.take(-1.0), 0) << "a clock that went back gives no step";
}

}  // namespace
