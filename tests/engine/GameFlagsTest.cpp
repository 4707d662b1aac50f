// The flag registry: reads for the trace and the dump, and a reset that puts back each flag's
// value at registration (the owner class's own start value, not a zero).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/GameFlags.h"

namespace {

struct Owner {
  static inline int lives = 3;
  static inline bool paused = false;
  static inline float speed = 1.5f;
  static inline kip::Vec2 wind{0.5f, -1};
  static inline std::string stage = "Stage1";
};

TEST(GameFlags, ResetPutsBackTheStartValuesAndReadsFollowTheFlags) {
  kip::GameFlags flags;
  flags.add("Owner.lives", Owner::lives);
  flags.add("Owner.paused", Owner::paused);
  flags.add("Owner.speed", Owner::speed);
  flags.add("Owner.wind", Owner::wind);
  flags.add("Owner.stage", Owner::stage);
  Owner::lives = 0;
  Owner::paused = true;
  Owner::speed = 0;
  Owner::wind = {};
  Owner::stage.clear();
  EXPECT_EQ(flags.all()[0].read(), 0);
  EXPECT_EQ(flags.all()[0].initial, 3);
  flags.resetAll();
  EXPECT_EQ(Owner::lives, 3);
  EXPECT_FALSE(Owner::paused);
  EXPECT_EQ(Owner::speed, 1.5f);
  EXPECT_TRUE(Owner::wind == (kip::Vec2{0.5f, -1}));
  EXPECT_EQ(Owner::stage, "Stage1");
  for (const auto& f : flags.all()) EXPECT_EQ(f.read(), f.initial) << f.name;
}

}  // namespace
