#pragma once
// How far the autoplay's hand falls short of a seasoned player's: at skill 1 not at all; lower,
// it plays like someone still learning Kip. Such a player stops on a ledge and hesitates before
// making up their mind, acts on what they saw a moment ago rather than on what is there now,
// drags a little off the line and off the strength they meant, and often lets a flight run
// without the sideways push that would have saved it.
//
// The autoplay asks this model at each of those moments. Its draws come from a stream of its
// own, seeded from the run's seed, so a run stays the same run after run, and neither the
// game's random numbers nor the autoplay's own choices shift with the skill.
#include <cstdint>
#include <random>

#include "platform/core/Math.h"

namespace game {

class Novice {
 public:
  // The skills a player can have: above 0, up to 1.
  static constexpr float kLeast = 0.0f;  // exclusive
  static constexpr float kMost = 1.0f;
  static bool validSkill(double skill) { return skill > kLeast && skill <= kMost; }

  Novice(std::uint64_t seed, float skill);

  float skill() const { return skill_; }

  // Seconds spent looking before deciding on a launch; often none.
  double hesitation();
  // Seconds from deciding to the hand moving: the plan is made on what the screen showed then.
  double reactionDelay();
  // The swipe the hand makes for the swipe that was meant: turned a little, stronger or weaker.
  kip::Vec2 aim(kip::Vec2 meant);
  // Whether the player thinks of steering at all during the flight that starts now.
  bool steersThisFlight();
  // Seconds after a drag before the player sees where Kip is going and pushes again.
  double correctionCalm();
  // A sideways push in the air, off its strength like any drag.
  float push(float meant);

 private:
  float skill_;
  float lack_;  // 1 − skill: how much of each shortcoming shows
  std::mt19937_64 rng_;
};

}  // namespace game
