// The newcomer's hand of the autoplay: nothing of it at skill 1, more of each shortcoming as the
// skill falls, every draw within what a hand can do, and the same draws for the same seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/autoplay/Novice.h"

namespace {

// What a few hundred launches by one player look like.
struct Habits {
  double hesitation = 0, reaction = 0, turn = 0, strength = 0, calm = 0;
  double steered = 0;  // share of flights steered
  double mostTurn = 0, weakest = 10, strongest = 0;
};

Habits habitsOf(float skill, std::uint64_t seed = 5, int launches = 2000) {
  game::Novice n(seed, skill);
  Habits h;
  const kip::Vec2 meant{300, 0};
  for (int i = 0; i < launches; ++i) {
    h.hesitation += n.hesitation();
    h.reaction += n.reactionDelay();
    const kip::Vec2 made = n.aim(meant);
    const double turn = std::abs(std::atan2(made.y, made.x));
    const double strength = std::hypot(made.x, made.y) / 300.0;
    h.turn += turn;
    h.strength += std::abs(strength - 1);
    h.mostTurn = std::max(h.mostTurn, turn);
    h.weakest = std::min(h.weakest, strength);
    h.strongest = std::max(h.strongest, strength);
    h.steered += n.steersThisFlight() ? 1 : 0;
    h.calm += n.correctionCalm();
  }
  for (double* v : {&h.hesitation, &h.reaction, &h.turn, &h.strength, &h.calm, &h.steered}) *v /= launches;
  return h;
}

TEST(Novice, AtSkillOneTheHandIsExactlyTheSeasonedOne) {
  game::Novice n(9, 1.0f);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(n.hesitation(), 0.0);
    EXPECT_EQ(n.reactionDelay(), 0.0);
    const kip::Vec2 meant{-213.5f, 141.25f};
    EXPECT_EQ(n.aim(meant), meant);
    EXPECT_EQ(n.push(-87.0f), -87.0f);
    EXPECT_TRUE(n.steersThisFlight());
    EXPECT_EQ(n.correctionCalm(), 0.3);
  }
}

TEST(Novice, EveryShortcomingGrowsAsTheSkillFalls) {
  const Habits seasoned = habitsOf(0.9f), learning = habitsOf(0.6f), newcomer = habitsOf(0.3f);
  EXPECT_LT(seasoned.hesitation, learning.hesitation);
  EXPECT_LT(learning.hesitation, newcomer.hesitation);
  EXPECT_LT(seasoned.reaction, learning.reaction);
  EXPECT_LT(learning.reaction, newcomer.reaction);
  EXPECT_LT(seasoned.turn, learning.turn);
  EXPECT_LT(learning.turn, newcomer.turn);
  EXPECT_LT(seasoned.strength, learning.strength);
  EXPECT_LT(learning.strength, newcomer.strength);
  EXPECT_GT(seasoned.steered, learning.steered);
  EXPECT_GT(learning.steered, newcomer.steered);
  EXPECT_LT(seasoned.calm, learning.calm);
  EXPECT_LT(learning.calm, newcomer.calm);
  // A newcomer at 0.3, in figures a person would recognise: a third of a second to react, a
  // drag a degree or two off, a flight in three left unsteered.
  EXPECT_GT(newcomer.reaction, 0.25);
  EXPECT_LT(newcomer.reaction, 0.45);
  EXPECT_GT(newcomer.turn, 1.0 * M_PI / 180);
  EXPECT_LT(newcomer.turn, 4.0 * M_PI / 180);
  EXPECT_GT(newcomer.steered, 0.55);
  EXPECT_LT(newcomer.steered, 0.8);
}

TEST(Novice, NoDrawGoesBeyondWhatAHandDoes) {
  for (float skill : {0.01f, 0.3f, 0.7f}) {
    const Habits h = habitsOf(skill, 11, 5000);
    EXPECT_LE(h.mostTurn, 3.5 * 0.05 + 1e-3) << skill;  // the bell's tails end at 3.5 spreads
    EXPECT_GE(h.weakest, 1 - 3.5 * 0.10 - 1e-4) << skill;
    EXPECT_LE(h.strongest, 1 + 3.5 * 0.10 + 1e-4) << skill;
    game::Novice n(3, skill);
    for (int i = 0; i < 1000; ++i) {
      const double wait = n.hesitation(), react = n.reactionDelay(), calm = n.correctionCalm();
      EXPECT_GE(wait, 0.0);
      EXPECT_LE(wait, 1.2);
      EXPECT_GE(react, 0.0);
      EXPECT_LE(react, 0.75);
      EXPECT_GE(calm, 0.3);
      EXPECT_LE(calm, 1.2);
    }
  }
}

TEST(Novice, TheSameSeedDrawsTheSameHandAndAnotherSeedAnother) {
  auto draws = [](std::uint64_t seed) {
    game::Novice n(seed, 0.4f);
    std::vector<double> out;
    for (int i = 0; i < 50; ++i) {
      out.push_back(n.hesitation());
      out.push_back(n.reactionDelay());
      out.push_back(n.aim({100, 50}).x);
      out.push_back(n.push(40));
    }
    return out;
  };
  EXPECT_EQ(draws(17), draws(17));
  EXPECT_NE(draws(17), draws(18));
}

TEST(Novice, OnlySkillsAboveNothingUpToOneArePlayers) {
  const struct {
    double skill;
    bool valid;
  } cases[] = {{1.0, true}, {0.3, true}, {1e-6, true}, {0.0, false}, {-0.3, false}, {1.0000001, false}, {NAN, false}};
  for (const auto& c : cases) EXPECT_EQ(game::Novice::validSkill(c.skill), c.valid) << c.skill;
}

}  // namespace
