// How Kip handles with the shipped player template on the shipped Stage1: a short drag along a
// surface moves Kip a short way and Kip comes to rest, on the floor and on a platform alike.
#include <string>

#include "game/flow/AppManager.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

struct FeelCase {
  const char* name;
  const char* surface;    // Kip is dropped onto the first object of this tag, above its middle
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
  const auto surfaces = h.engine.findAllWithTag(c.surface);
  ASSERT_FALSE(surfaces.empty());
  const kip::Vec3 middle = surfaces.front()->position();
  h.engine.teleport(*kip, {middle.x, middle.y + 1.5f, kip->position().z});
  h.runUntil(5.0);  // lands and settles
  ASSERT_EQ(kip->body()->velocity(), (kip::Vec2{0, 0}));
  const kip::Vec3 before = kip->position();

  h.engine.input().pressPrimary({300, 300});
  h.runFrames(6);
  h.engine.input().releasePrimary({300 + c.dragPixels, 300});
  h.runUntil(8.5);

  ASSERT_EQ(h.engine.findWithTag("Player"), kip);
  const float moved = (kip->position().x - before.x) * 100.0f;
  EXPECT_GE(moved, c.leastPixels);
  EXPECT_LE(moved, c.mostPixels);
  EXPECT_NEAR(kip->position().y, before.y, 0.01f) << "still on the surface it started on";
  EXPECT_EQ(kip->body()->velocity(), (kip::Vec2{0, 0})) << "at rest, not drifting";
}

// Stage1's first platform is 4 wide: from its middle the edge is 200 px away.
INSTANTIATE_TEST_SUITE_P(Stage1, PlayerFeel,
                         ::testing::Values(FeelCase{"Floor80", "BorderBtm", 80, 20, 100},
                                           FeelCase{"Platform80", "Platform", 80, 20, 100},
                                           FeelCase{"Platform150StaysOn", "Platform", 150, 60, 190}),
                         playertest::caseName<FeelCase>);

}  // namespace
