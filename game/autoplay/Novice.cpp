#include "game/autoplay/Novice.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// A newcomer at skill 0 would show all of these; one at skill s shows (1 − s) of each. A
// player at 0.3 thus stops to think before one launch in three, for up to about 0.8 s, takes
// a fifth to a half of a second to act on what they saw, drags about 2° and 7% off what they
// meant, and leaves one flight in three unsteered. Small as they look, these are what keep a
// first game slow: the flights are planned to a hair, and a hair is what a newcomer misses by.
constexpr double kHesitateChance = 0.5;
constexpr double kHesitateLeast = 0.3, kHesitateMost = 1.2;  // seconds, at skill 0
constexpr double kReactLeast = 0.25, kReactMost = 0.75;      // seconds, at skill 0
constexpr float kAimSpread = 0.05f;                          // radians, one standard deviation
constexpr float kStrengthSpread = 0.10f;                     // of the strength, one standard deviation
constexpr double kForgetToSteer = 0.5;
constexpr double kCalmLeast = 0.2, kCalmMost = 0.9;  // seconds on top of the seasoned 0.3
constexpr double kSeasonedCalm = 0.3;

}  // namespace

Novice::Novice(std::uint64_t seed, float skill)
    : skill_(std::clamp(skill, 0.0f, kMost)), lack_(1.0f - skill_), rng_(seed ^ 0x6e6f766963652d6bULL) {}

// The draws are made from the generator's bits by hand: the standard distributions are free to
// differ between libraries, and the web build uses another one than the desktop.
namespace {
double unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
double between(std::mt19937_64& rng, double a, double b) { return a + (b - a) * unit(rng); }
// About a standard normal draw: four uniforms summed, centred and scaled, which stays within
// ±3.5 (so no drag ever turns back or doubles) and needs no transcendental function.
double bell(std::mt19937_64& rng) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += unit(rng);
  return (sum - 2.0) * 1.7320508075688772;
}
}  // namespace

double Novice::hesitation() {
  const bool hesitates = unit(rng_) < kHesitateChance * lack_;
  const double how = between(rng_, kHesitateLeast, kHesitateMost) * lack_;
  return hesitates ? how : 0.0;
}

double Novice::reactionDelay() { return between(rng_, kReactLeast, kReactMost) * lack_; }

kip::Vec2 Novice::aim(kip::Vec2 meant) {
  const float turn = static_cast<float>(bell(rng_)) * kAimSpread * lack_;
  const float c = std::cos(turn), s = std::sin(turn);
  const kip::Vec2 turned{meant.x * c - meant.y * s, meant.x * s + meant.y * c};
  return turned * push(1.0f);
}

bool Novice::steersThisFlight() { return unit(rng_) >= kForgetToSteer * lack_; }

double Novice::correctionCalm() { return kSeasonedCalm + between(rng_, kCalmLeast, kCalmMost) * lack_; }

float Novice::push(float meant) {
  const float strength = 1.0f + static_cast<float>(bell(rng_)) * kStrengthSpread * lack_;
  return meant * strength;
}

}  // namespace game
