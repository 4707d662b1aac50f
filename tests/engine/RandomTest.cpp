// The engine's random draws: integers exclude the upper end, reals include both, and a seed fixes
// the whole sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/random/Random.h"

namespace {

struct IntRange {
  int a, b;
};

class IntDraw : public ::testing::TestWithParam<IntRange> {};

// The widest range has 40 values, so 4000 draws give each about 100 chances, and the fixed seed
// makes the outcome repeatable. The range {5, 6} may give only 5.
TEST_P(IntDraw, GivesEveryValueFromAUpToButNotB) {
  const auto [a, b] = GetParam();
  kip::Random random(7);
  std::set<int> seen;
  for (int i = 0; i < 4000; ++i) {
    const int v = random.range(a, b);
    ASSERT_GE(v, a);
    ASSERT_LT(v, b);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(b - a)) << "some value in [a, b) never came out";
}

INSTANTIATE_TEST_SUITE_P(Ranges, IntDraw, ::testing::Values(IntRange{0, 3}, IntRange{-2, 2}, IntRange{5, 6}, IntRange{0, 40}));

TEST(RealDraw, StaysWithinBothEndsAndSpreadsOverTheRange) {
  kip::Random random(7);
  // The last pair has no width: every draw must be exactly 2.
  for (auto [a, b] : {std::pair{0.0f, 1.0f}, std::pair{-3.0f, -1.0f}, std::pair{2.0f, 2.0f}}) {
    float lo = b, hi = a;
    for (int i = 0; i < 10000; ++i) {
      const float v = random.range(a, b);
      ASSERT_GE(v, a);
      ASSERT_LE(v, b);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // For 0 to 1 the lowest draw must be at most 0.01 and the highest at least 0.99; about 100 of
    // 10000 even draws land in each end.
    EXPECT_LE(lo - a, (b - a) * 0.01f);
    EXPECT_LE(b - hi, (b - a) * 0.01f);
  }
}

// Alternates whole and real draws, so the comparison covers both overloads drawing from one
// generator.
std::vector<double> draws(kip::Random& r) {
  std::vector<double> out;
  for (int i = 0; i < 50; ++i) {
    out.push_back(r.range(0, 1000));
    out.push_back(r.range(-1.0f, 1.0f));
  }
  return out;
}

TEST(Seed, SameSeedSameSequenceAndReseedStartsOver) {
  kip::Random one(42), two(42), other(43);
  const auto first = draws(one);
  EXPECT_EQ(first, draws(two));
  EXPECT_NE(first, draws(other));
  one.reseed(42);
  EXPECT_EQ(first, draws(one));
}

}  // namespace
