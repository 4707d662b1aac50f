#include "platform/tween/Ease.h"

#include <cmath>

#include "platform/core/PortableMath.h"
#include <numbers>

namespace kip {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Each shape maps progress 0..1 to a fraction of the way from start to end. The In/Out/InOut
// families follow Robert Penner's equations, written in normalised form (b = 0, c = 1, d = 1).

constexpr float power(float x, int n) {
  float r = 1.0f;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

// Polynomial families: quad (2) .. quint (5).
float polyIn(float t, int n) { return power(t, n); }
float polyOut(float t, int n) { return 1.0f - power(1.0f - t, n); }
float polyInOut(float t, int n) {
  // Both halves are scaled copies of In and Out, meeting at (0.5, 0.5).
  return t < 0.5f ? 0.5f * power(2.0f * t, n) : 1.0f - 0.5f * power(2.0f - 2.0f * t, n);
}

float sineIn(float t) { return 1.0f - kip::portableCos(t * kPi / 2.0f); }
float sineOut(float t) { return kip::portableSin(t * kPi / 2.0f); }
float sineInOut(float t) { return 0.5f * (1.0f - kip::portableCos(t * kPi)); }

// 2^(10(t-1)) never reaches 0; the ends are pinned by the caller.
float expoIn(float t) { return kip::portableExp2(10.0f * (t - 1.0f)); }
float expoOut(float t) { return 1.0f - kip::portableExp2(-10.0f * t); }
float expoInOut(float t) {
  return t < 0.5f ? 0.5f * kip::portableExp2(20.0f * t - 10.0f) : 1.0f - 0.5f * kip::portableExp2(10.0f - 20.0f * t);
}

float circIn(float t) { return 1.0f - std::sqrt(1.0f - t * t); }
float circOut(float t) {
  const float u = t - 1.0f;
  return std::sqrt(1.0f - u * u);
}
float circInOut(float t) {
  if (t < 0.5f) {
    const float u = 2.0f * t;
    return 0.5f * (1.0f - std::sqrt(1.0f - u * u));
  }
  const float u = 2.0f * t - 2.0f;
  return 0.5f * (1.0f + std::sqrt(1.0f - u * u));
}

// Four parabolic arcs, each bounce smaller than the last: after the first fall the ball dips back
// only to 3/4, then 15/16, then 63/64 of the way.
float bounceOut(float t) {
  constexpr float k = 7.5625f;  // 1 / (1/2.75)^2: the first arc reaches 1 at t = 1/2.75
  constexpr float w = 2.75f;
  if (t < 1.0f / w) return k * t * t;
  if (t < 2.0f / w) {
    const float u = t - 1.5f / w;
    return k * u * u + 0.75f;
  }
  if (t < 2.5f / w) {
    const float u = t - 2.25f / w;
    return k * u * u + 0.9375f;
  }
  const float u = t - 2.625f / w;
  return k * u * u + 0.984375f;
}
float bounceIn(float t) { return 1.0f - bounceOut(1.0f - t); }
float bounceInOut(float t) {
  return t < 0.5f ? 0.5f * bounceIn(2.0f * t) : 0.5f + 0.5f * bounceOut(2.0f * t - 1.0f);
}

// The classic overshoot of about 10 % for back curves.
constexpr float kBack = 1.70158f;
// The in-out curve scales it so that each half overshoots by about the same share.
constexpr float kBackInOut = kBack * 1.525f;

float backIn(float t) { return t * t * ((kBack + 1.0f) * t - kBack); }
float backOut(float t) {
  const float u = t - 1.0f;
  return u * u * ((kBack + 1.0f) * u + kBack) + 1.0f;
}
float backInOut(float t) {
  if (t < 0.5f) {
    const float u = 2.0f * t;
    return 0.5f * u * u * ((kBackInOut + 1.0f) * u - kBackInOut);
  }
  const float u = 2.0f * t - 2.0f;
  return 0.5f * (u * u * ((kBackInOut + 1.0f) * u + kBackInOut) + 2.0f);
}

// Elastic: an exponentially growing (In) or dying (Out) sine. Period 0.3 of the run (0.45 for
// in-out); the phase shift of a quarter period makes the oscillation pass through the ends.
float elasticIn(float t) {
  constexpr float period = 0.3f;
  constexpr float shift = period / 4.0f;
  const float u = t - 1.0f;
  return -kip::portableExp2(10.0f * u) * kip::portableSin((u - shift) * 2.0f * kPi / period);
}
float elasticOut(float t) {
  constexpr float period = 0.3f;
  constexpr float shift = period / 4.0f;
  return kip::portableExp2(-10.0f * t) * kip::portableSin((t - shift) * 2.0f * kPi / period) + 1.0f;
}
float elasticInOut(float t) {
  constexpr float period = 0.3f * 1.5f;
  constexpr float shift = period / 4.0f;
  const float u = 2.0f * t - 1.0f;
  const float wave = kip::portableSin((u - shift) * 2.0f * kPi / period);
  if (u < 0.0f) return -0.5f * kip::portableExp2(10.0f * u) * wave;
  return 0.5f * kip::portableExp2(-10.0f * u) * wave + 1.0f;
}

float linear(float t) { return t; }

// Spring: an underdamped settle, 1 - e^(-kt) cos(wt). w = 4.5 pi puts a zero of the cosine at
// t = 1, so the curve lands on the target by itself; the first overshoot is about 26 %.
float spring(float t) {
  constexpr float damping = 6.0f;
  constexpr float angular = 4.5f * kPi;
  return 1.0f - kip::portableExp(-damping * t) * kip::portableCos(angular * t);
}

// Punch: three full shakes dying away by e^(-4t). The raw first peak is lower than 1, so divide
// by it: a punch of 10 pixels really moves 10 pixels.
constexpr float kPunchDamping = 4.0f;
constexpr float kPunchAngular = 6.0f * kPi;  // whole number of half turns: back at 0 at t = 1

float punchRaw(float t) { return kip::portableExp(-kPunchDamping * t) * kip::portableSin(kPunchAngular * t); }

const float kPunchPeak = punchRaw(kip::portableAtan(kPunchAngular / kPunchDamping) / kPunchAngular);

float punch(float t) { return punchRaw(t) / kPunchPeak; }

float shape(Ease ease, float t) {
  switch (ease) {
    case Ease::InQuad: return polyIn(t, 2);
    case Ease::OutQuad: return polyOut(t, 2);
    case Ease::InOutQuad: return polyInOut(t, 2);
    case Ease::InCubic: return polyIn(t, 3);
    case Ease::OutCubic: return polyOut(t, 3);
    case Ease::InOutCubic: return polyInOut(t, 3);
    case Ease::InQuart: return polyIn(t, 4);
    case Ease::OutQuart: return polyOut(t, 4);
    case Ease::InOutQuart: return polyInOut(t, 4);
    case Ease::InQuint: return polyIn(t, 5);
    case Ease::OutQuint: return polyOut(t, 5);
    case Ease::InOutQuint: return polyInOut(t, 5);
    case Ease::InSine: return sineIn(t);
    case Ease::OutSine: return sineOut(t);
    case Ease::InOutSine: return sineInOut(t);
    case Ease::InExpo: return expoIn(t);
    case Ease::OutExpo: return expoOut(t);
    case Ease::InOutExpo: return expoInOut(t);
    case Ease::InCirc: return circIn(t);
    case Ease::OutCirc: return circOut(t);
    case Ease::InOutCirc: return circInOut(t);
    case Ease::Linear: return linear(t);
    case Ease::Spring: return spring(t);
    case Ease::InBounce: return bounceIn(t);
    case Ease::OutBounce: return bounceOut(t);
    case Ease::InOutBounce: return bounceInOut(t);
    case Ease::InBack: return backIn(t);
    case Ease::OutBack: return backOut(t);
    case Ease::InOutBack: return backInOut(t);
    case Ease::InElastic: return elasticIn(t);
    case Ease::OutElastic: return elasticOut(t);
    case Ease::InOutElastic: return elasticInOut(t);
    case Ease::Punch: return punch(t);
  }
  // A value cast from an unchecked number: move plainly rather than crash.
  return linear(t);
}

}  // namespace

std::optional<Ease> easeFromNumber(int number) {
  if (number < 0 || number >= kEaseCount) return std::nullopt;
  return static_cast<Ease>(number);
}

float easeValue(Ease ease, float start, float end, float t) {
  if (ease == Ease::Punch) {
    // A shake always comes to rest where it began.
    if (!(t > 0.0f) || t >= 1.0f) return 0.0f;
    return (end - start) * punch(t);
  }
  // Pin the ends exactly: several curves only come close (expo never reaches 0, elastic and
  // spring land a rounding error away), and a tween that finishes must sit on its target.
  if (!(t > 0.0f)) return start;  // also catches NaN
  if (t >= 1.0f) return end;
  return start + (end - start) * shape(ease, t);
}

}  // namespace kip
