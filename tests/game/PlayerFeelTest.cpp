// How Kip handles with the shipped player template on the shipped Stage1: a short drag along a
// surface moves Kip a short way and Kip comes to rest, on the floor and on a platform alike.
#include <string>

#include "game/flow/AppManager.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

struct FeelCase {
  const char* name;
  kip::Vec2 restAt;       // world position Kip is put down at
  float dragPixels;       // a flat drag to the right
  float leastPixels;      // it moves at least this far ...
  float mostPixels;       // ... and no farther than this
};
void PrintTo(const FeelCase& c, std::ostream* os) { *os << c.name; }

class PlayerFeel : public ::testing::TestWithParam<FeelCase> {};

TEST_P(PlayerFeel, AFlatDragSlidesKipAShortWayAndKipStops) {
  const FeelCase& c = GetParam();
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runUntil(3.2);
  kip::Object* kip = h.engine.findWithTag("Player");
  ASSERT_NE(kip, nullptr);
  h.engine.teleport(*kip, {c.restAt.x, c.restAt.y, kip->position().z});
  h.runUntil(4.2);  // lands and settles
  const kip::Vec3 before = kip->position();

  h.engine.input().pressPrimary({300, 300});
  h.runFrames(6);
  h.engine.input().releasePrimary({300 + c.dragPixels, 300});
  h.runUntil(7.5);

  ASSERT_EQ(h.engine.findWithTag("Player"), kip);
  const float moved = (kip->position().x - before.x) * 100.0f;
  EXPECT_GE(moved, c.leastPixels);
  EXPECT_LE(moved, c.mostPixels);
  EXPECT_NEAR(kip->position().y, before.y, 0.01f) << "still on the surface it started on";
  EXPECT_EQ(kip->body()->velocity(), (kip::Vec2{0, 0})) << "at rest, not drifting";
}

// Platform0 spans x -8 to -4; from its middle the edge is 200 px away.
INSTANTIATE_TEST_SUITE_P(Stage1, PlayerFeel,
                         ::testing::Values(FeelCase{"Floor80", {0, -4.5f}, 80, 20, 100},
                                           FeelCase{"Platform80", {-6, -2.1f}, 80, 20, 100},
                                           FeelCase{"Platform150StaysOn", {-6, -2.1f}, 150, 60, 190}),
                         playertest::caseName<FeelCase>);

}  // namespace
