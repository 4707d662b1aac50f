// The curves are checked three ways: exact ends for all of them, point by point against the
// tweeny library where it has the same curve, and by shape (monotonic, overshooting, shaking)
// for the ones tweeny lacks or where a wrong family would still hit the ends.
#include "platform/tween/Ease.h"

#include <gtest/gtest.h>
#include <tweeny/easing.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace kip {
namespace {

std::vector<Ease> allEases() {
  std::vector<Ease> eases;
  for (int i = 0; i < kEaseCount; ++i) eases.push_back(*easeFromNumber(i));
  return eases;
}

std::string nameOf(Ease e) { return "ease #" + std::to_string(static_cast<int>(e)); }

TEST(EaseNumbers, EveryNumberInRangeNamesItsCurveAndOthersAreRejected) {
  for (int i = 0; i < kEaseCount; ++i) {
    const auto e = easeFromNumber(i);
    ASSERT_TRUE(e.has_value()) << i;
    EXPECT_EQ(static_cast<int>(*e), i);
  }
  // Scene data stores these numbers, so a few anchors pin the order down.
  EXPECT_EQ(easeFromNumber(0), Ease::InQuad);
  EXPECT_EQ(easeFromNumber(21), Ease::Linear);
  EXPECT_EQ(easeFromNumber(22), Ease::Spring);
  EXPECT_EQ(easeFromNumber(31), Ease::InOutElastic);
  EXPECT_EQ(easeFromNumber(32), Ease::Punch);
  for (int bad : {-1, kEaseCount, INT_MIN, INT_MAX}) {
    EXPECT_EQ(easeFromNumber(bad), std::nullopt) << bad;
  }
}

TEST(EaseEnds, EveryCurveStartsAtStartAndEndsAtEnd) {
  struct Range { float start, end; };
  const Range ranges[] = {{0.0f, 1.0f}, {-5.0f, 250.0f}, {10.0f, -10.0f}, {0.1f, 0.3f}, {3.0f, 3.0f}};
  for (Ease e : allEases()) {
    for (const Range& r : ranges) {
      SCOPED_TRACE(nameOf(e) + " from " + std::to_string(r.start) + " to " + std::to_string(r.end));
      if (e == Ease::Punch) {
        // A shake is an offset that rests at zero on both ends.
        EXPECT_EQ(easeValue(e, r.start, r.end, 0.0f), 0.0f);
        EXPECT_EQ(easeValue(e, r.start, r.end, 1.0f), 0.0f);
      } else {
        EXPECT_EQ(easeValue(e, r.start, r.end, 0.0f), r.start);
        EXPECT_EQ(easeValue(e, r.start, r.end, 1.0f), r.end);
      }
    }
  }
}

// tweeny's easings take (progress, start, end).
template <typename Curve>
float tweenyValue(float t, float start, float end) {
  return Curve::run(t, start, end);
}

struct TweenyCase {
  Ease ease;
  float (*reference)(float, float, float);
};

using E = tweeny::easing;
const TweenyCase kTweenyCases[] = {
    {Ease::Linear, &tweenyValue<E::linearEasing>},
    {Ease::InQuad, &tweenyValue<E::quadraticInEasing>},
    {Ease::OutQuad, &tweenyValue<E::quadraticOutEasing>},
    {Ease::InOutQuad, &tweenyValue<E::quadraticInOutEasing>},
    {Ease::InCubic, &tweenyValue<E::cubicInEasing>},
    {Ease::OutCubic, &tweenyValue<E::cubicOutEasing>},
    {Ease::InOutCubic, &tweenyValue<E::cubicInOutEasing>},
    {Ease::InQuart, &tweenyValue<E::quarticInEasing>},
    {Ease::OutQuart, &tweenyValue<E::quarticOutEasing>},
    {Ease::InOutQuart, &tweenyValue<E::quarticInOutEasing>},
    {Ease::InQuint, &tweenyValue<E::quinticInEasing>},
    {Ease::OutQuint, &tweenyValue<E::quinticOutEasing>},
    {Ease::InOutQuint, &tweenyValue<E::quinticInOutEasing>},
    {Ease::InSine, &tweenyValue<E::sinusoidalInEasing>},
    {Ease::OutSine, &tweenyValue<E::sinusoidalOutEasing>},
    {Ease::InOutSine, &tweenyValue<E::sinusoidalInOutEasing>},
    {Ease::InExpo, &tweenyValue<E::exponentialInEasing>},
    {Ease::OutExpo, &tweenyValue<E::exponentialOutEasing>},
    {Ease::InOutExpo, &tweenyValue<E::exponentialInOutEasing>},
    {Ease::InCirc, &tweenyValue<E::circularInEasing>},
    {Ease::OutCirc, &tweenyValue<E::circularOutEasing>},
    {Ease::InOutCirc, &tweenyValue<E::circularInOutEasing>},
    {Ease::InBounce, &tweenyValue<E::bounceInEasing>},
    {Ease::OutBounce, &tweenyValue<E::bounceOutEasing>},
    {Ease::InOutBounce, &tweenyValue<E::bounceInOutEasing>},
    {Ease::InBack, &tweenyValue<E::backInEasing>},
    {Ease::OutBack, &tweenyValue<E::backOutEasing>},
    {Ease::InOutBack, &tweenyValue<E::backInOutEasing>},
    {Ease::InElastic, &tweenyValue<E::elasticInEasing>},
    {Ease::OutElastic, &tweenyValue<E::elasticOutEasing>},
    {Ease::InOutElastic, &tweenyValue<E::elasticInOutEasing>},
};

TEST(EaseAgainstTweeny, InteriorPointsMatch) {
  // Interior points only: tweeny leaves expo a hair off its ends and snaps elastic to the ends
  // inside 0.001 of them, where ours is exact. The points straddle every bounce arc boundary.
  const float points[] = {0.02f, 0.1f, 0.2f, 0.3f, 0.36f, 0.37f, 0.45f, 0.5f,
                          0.55f, 0.63f, 0.72f, 0.75f, 0.85f, 0.92f, 0.95f, 0.99f};
  for (const TweenyCase& c : kTweenyCases) {
    // tweeny's bounce curves mix up end and (end - start) when start is not 0, so they are only
    // a reference from 0; every other curve also runs backwards from a non-zero start.
    const bool bounce = c.ease == Ease::InBounce || c.ease == Ease::OutBounce || c.ease == Ease::InOutBounce;
    const float start = bounce ? 0.0f : 80.0f;
    const float end = bounce ? 100.0f : -20.0f;
    for (float t : points) {
      SCOPED_TRACE(nameOf(c.ease) + " at t=" + std::to_string(t));
      EXPECT_NEAR(easeValue(c.ease, start, end, t), c.reference(t, start, end), 1e-3f);
    }
  }
}

TEST(EaseShape, NonOvershootingFamiliesAreMonotonic) {
  const Ease monotonic[] = {Ease::Linear,     Ease::InQuad,    Ease::OutQuad,    Ease::InOutQuad,
                            Ease::InCubic,    Ease::OutCubic,  Ease::InOutCubic, Ease::InQuart,
                            Ease::OutQuart,   Ease::InOutQuart, Ease::InQuint,   Ease::OutQuint,
                            Ease::InOutQuint, Ease::InSine,    Ease::OutSine,    Ease::InOutSine,
                            Ease::InExpo,     Ease::OutExpo,   Ease::InOutExpo,  Ease::InCirc,
                            Ease::OutCirc,    Ease::InOutCirc};
  constexpr int kSteps = 2000;
  for (Ease e : monotonic) {
    for (float direction : {1.0f, -1.0f}) {
      SCOPED_TRACE(nameOf(e) + (direction > 0 ? " rising" : " falling"));
      float previous = easeValue(e, 0.0f, direction * 100.0f, 0.0f);
      for (int i = 1; i <= kSteps; ++i) {
        const float value = easeValue(e, 0.0f, direction * 100.0f, static_cast<float>(i) / kSteps);
        ASSERT_GE(direction * (value - previous), 0.0f) << "at step " << i;
        previous = value;
      }
    }
  }
}

// Which curves leave the span between start and end, and on which side.
TEST(EaseShape, OnlyBackElasticAndSpringLeaveTheSpan) {
  struct Excursion { bool belowStart, aboveEnd; };
  auto excursionOf = [](Ease e) {
    Excursion x{false, false};
    for (int i = 0; i <= 1000; ++i) {
      const float v = easeValue(e, 0.0f, 1.0f, i / 1000.0f);
      x.belowStart |= v < -1e-3f;
      x.aboveEnd |= v > 1.0f + 1e-3f;
    }
    return x;
  };
  for (Ease e : allEases()) {
    if (e == Ease::Punch) continue;
    Excursion expected{false, false};
    switch (e) {
      case Ease::InBack: case Ease::InElastic: expected = {true, false}; break;
      case Ease::OutBack: case Ease::OutElastic: case Ease::Spring: expected = {false, true}; break;
      case Ease::InOutBack: case Ease::InOutElastic: expected = {true, true}; break;
      default: break;
    }
    const Excursion got = excursionOf(e);
    EXPECT_EQ(got.belowStart, expected.belowStart) << nameOf(e);
    EXPECT_EQ(got.aboveEnd, expected.aboveEnd) << nameOf(e);
  }
}

TEST(EaseShape, SpringOvershootsOnceNoticeablyThenSettles) {
  float peak = 0.0f;
  float peakAt = 0.0f;
  float lateError = 0.0f;
  for (int i = 0; i <= 1000; ++i) {
    const float t = i / 1000.0f;
    const float v = easeValue(Ease::Spring, 10.0f, 20.0f, t);
    if (v > peak) { peak = v; peakAt = t; }
    if (t >= 0.8f) lateError = std::max(lateError, std::abs(v - 20.0f));
  }
  EXPECT_GT(peak, 21.0f);   // a visible overshoot, at least 10 % of the move
  EXPECT_LT(peak, 25.0f);   // but a settle, not a fling
  EXPECT_LT(peakAt, 0.5f);  // early
  EXPECT_LT(lateError, 0.2f);
}

TEST(EaseShape, PunchShakesAroundZeroAndDiesAway) {
  for (float amount : {10.0f, -3.5f, 250.0f}) {
    SCOPED_TRACE("amount " + std::to_string(amount));
    float strongest = 0.0f, strongestAt = 0.0f, lateStrongest = 0.0f;
    bool crossedToOtherSide = false;
    for (int i = 0; i <= 2000; ++i) {
      const float t = i / 2000.0f;
      const float v = easeValue(Ease::Punch, 0.0f, amount, t);
      const float along = v / amount;  // > 0 means in the direction of the punch
      if (along > strongest) { strongest = along; strongestAt = t; }
      if (along < -0.1f) crossedToOtherSide = true;
      if (t >= 0.5f) lateStrongest = std::max(lateStrongest, std::abs(along));
      // The shake is an offset; where it is applied must not change it.
      ASSERT_FLOAT_EQ(easeValue(Ease::Punch, 7.0f, 7.0f + amount, t), v) << "t=" << t;
    }
    EXPECT_GT(strongest, 0.97f);
    EXPECT_LE(strongest, 1.0f + 1e-4f);
    EXPECT_LT(strongestAt, 0.2f);
    EXPECT_TRUE(crossedToOtherSide);
    EXPECT_LT(lateStrongest, 0.2f);
  }
}

TEST(EaseInput, ProgressOutsideZeroToOneIsClampedAndNaNIsTheStart) {
  for (Ease e : allEases()) {
    SCOPED_TRACE(nameOf(e));
    const float rest0 = e == Ease::Punch ? 0.0f : 2.0f;
    const float rest1 = e == Ease::Punch ? 0.0f : 8.0f;
    EXPECT_EQ(easeValue(e, 2.0f, 8.0f, -0.5f), rest0);
    EXPECT_EQ(easeValue(e, 2.0f, 8.0f, 1.5f), rest1);
    EXPECT_EQ(easeValue(e, 2.0f, 8.0f, std::nanf("")), rest0);
    EXPECT_EQ(easeValue(e, 2.0f, 8.0f, INFINITY), rest1);
  }
  // A number that was never checked by easeFromNumber still gives a sane, plain move.
  EXPECT_FLOAT_EQ(easeValue(static_cast<Ease>(99), 0.0f, 10.0f, 0.25f), 2.5f);
}

}  // namespace
}  // namespace kip
