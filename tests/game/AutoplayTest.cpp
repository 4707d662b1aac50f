// The autoplay on small arenas: it takes the lit bomb through presses, drags and releases alone,
// and keeps Kip clear of enemies standing or coming in its way.
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/autoplay/Autoplay.h"
#include "game/flow/AppManager.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using nlohmann::json;
using playertest::GameHarness;

json box(const std::string& name, const std::string& tag, kip::Vec2 at, kip::Vec2 scale, kip::Vec2 size = {1, 1}) {
  return {{"name", name},
          {"tag", tag},
          {"position", {at.x, at.y, 10}},
          {"scale", {scale.x, scale.y, 1}},
          {"body", {{"type", "static"}}},
          {"colliders", json::array({{{"shape", "box"}, {"size", {size.x, size.y}}, {"friction", 0.6}}})}};
}

// An enemy as the spawners make them, reduced to what matters here: the tag and a solid circle.
json enemy(const std::string& name, kip::Vec2 at) {
  return {{"name", name},
          {"tag", "Enmy"},
          {"position", {at.x, at.y, 3}},
          {"body", {{"type", "kinematic"}}},
          {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.26}}})}};
}

struct ArenaCase {
  const char* name;
  kip::Vec2 kip;                     // where Kip stands
  kip::Vec2 bomb;                    // the lit bomb
  std::vector<kip::Vec2> ledges;     // ledges 4 wide, by their middle
  std::vector<kip::Vec2> guards;     // enemies that stand where they are
  std::optional<kip::Vec2> chaser;   // an enemy that comes at Kip at 1.4 units a second
  double within;                     // game seconds to take the bomb in
};
void PrintTo(const ArenaCase& c, std::ostream* os) { *os << c.name; }

class AutoplayArena : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(AutoplayArena, TakesTheLitBombThroughDragsAloneAndKipLives) {
  const ArenaCase& c = GetParam();
  GameHarness h;
  // The arena of the shipped stages: floor, ceiling and walls about the 19.2 x 10.8 screen.
  json objects = json::array({box("Floor", "BorderBtm", {0, -5.4f}, {19.2f, 1}), box("Ceiling", "BorderTp", {0, 5.9f}, {19.2f, 1}),
                              box("WallLeft", "BorderLft", {-10.1f, 0}, {1, 12}), box("WallRight", "BorderRgt", {10.1f, 0}, {1, 12})});
  for (std::size_t i = 0; i < c.ledges.size(); ++i)
    objects.push_back(box("Ledge" + std::to_string(i), "Platform", c.ledges[i], {4, 1}, {1, 0.3f}));
  objects.push_back({{"name", "Bomb"},
                     {"tag", "CurrentFreBmb"},
                     {"position", {c.bomb.x, c.bomb.y, 5}},
                     {"body", {{"type", "static"}}},
                     {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.27}, {"trigger", true}}})}});
  for (std::size_t i = 0; i < c.guards.size(); ++i) objects.push_back(enemy("Guard" + std::to_string(i), c.guards[i]));
  if (c.chaser) objects.push_back(enemy("Chaser", *c.chaser));
  h.loadScene(json{{"gravity", {0, -8.5}}, {"fixedStep", 0.02}, {"objects", objects}}.dump());
  AppManager::inPly = true;
  ASSERT_NE(h.engine.instantiate("Prfb_plyr", kip::Vec3{c.kip.x, c.kip.y, 0}), nullptr);

  std::vector<kip::InputEvent> fed;
  h.engine.input().setObserver([&fed](const kip::InputEvent& e) { fed.push_back(e); });
  game::Autoplay autoplay(7);
  autoplay.start();
  kip::Object* chaser = h.engine.findByName("Chaser");
  while (h.engine.findByName("Bomb") && h.engine.time() < c.within && !AppManager::plyrDeth) {
    autoplay.feed(h.engine);
    h.runFrames(1);
    // The chaser homes in on Kip, as the path followers do.
    if (kip::Object* kip = h.engine.findWithTag("Player"); chaser && kip) {
      const kip::Vec3 at = chaser->position(), to = kip->position();
      const float dx = to.x - at.x, dy = to.y - at.y, d = std::sqrt(dx * dx + dy * dy);
      const float step = std::min(d, 1.4f / 60.0f);
      if (d > 0) h.engine.teleport(*chaser, {at.x + dx / d * step, at.y + dy / d * step, at.z});
    }
  }
  EXPECT_FALSE(AppManager::plyrDeth) << "Kip touched an enemy at " << h.engine.time() << " s";
  EXPECT_EQ(h.engine.findByName("Bomb"), nullptr) << "the bomb is still there after " << h.engine.time() << " s";
  EXPECT_GT(autoplay.launches(), 0u);

  // Only what a hand on a mouse gives: presses, moves and releases on the screen, a press
  // always let go before the next.
  ASSERT_FALSE(fed.empty());
  bool held = false;
  for (const kip::InputEvent& e : fed) {
    ASSERT_TRUE(e.verb == "press" || e.verb == "move" || e.verb == "release") << e.verb;
    EXPECT_GE(e.position.x, 0.0f);
    EXPECT_LE(e.position.x, 1920.0f);
    EXPECT_GE(e.position.y, 0.0f);
    EXPECT_LE(e.position.y, 1080.0f);
    if (e.verb == "press") EXPECT_FALSE(held) << "pressed twice";
    if (e.verb == "release") EXPECT_TRUE(held) << "released unpressed";
    if (e.verb != "move") held = e.verb == "press";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arenas, AutoplayArena,
    ::testing::Values(
        ArenaCase{"AcrossTheFloor", {-6, -4.6f}, {6, -4.5f}, {}, {}, std::nullopt, 6},
        ArenaCase{"UpOntoALedge", {-6, -4.6f}, {3, -1.6f}, {{3, -2}}, {}, std::nullopt, 8},
        // A slide along the floor, or a low hop, would run into the guards.
        ArenaCase{"OverGuardsOnTheFloor", {-6, -4.6f}, {6, -4.5f}, {}, {{-0.5f, -4.6f}, {0, -4.6f}, {0.5f, -4.6f}, {0, -3.9f}},
                  std::nullopt, 10},
        // The straight way up to the ledge passes a guard hanging under it.
        ArenaCase{"PastAGuardUnderTheLedge", {0, -4.6f}, {0.8f, -1.6f}, {{0, -2}}, {{0, -3.0f}, {-1.2f, -3.0f}}, std::nullopt, 10},
        ArenaCase{"AwayFromAChaser", {-7, -4.6f}, {7, -1.6f}, {{7, -2}}, {}, kip::Vec2{-2, -4.55f}, 12}),
    playertest::caseName<ArenaCase>);

// The same seed on the same scene gives the same drags; another seed, other drags.
TEST(Autoplay, ASeedGivesItsOwnPlayAndTheSamePlayEveryTime) {
  auto play = [](std::uint64_t seed) {
    GameHarness h;
    std::string error;
    EXPECT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    std::vector<std::string> drags;
    h.engine.input().setObserver([&](const kip::InputEvent& e) {
      drags.push_back(std::to_string(h.engine.frame()) + " " + e.verb + " " + std::to_string(e.position.x) + " " +
                      std::to_string(e.position.y));
    });
    game::Autoplay autoplay(seed);
    autoplay.start();
    while (h.engine.time() < 12) {
      autoplay.feed(h.engine);
      h.runFrames(1);
    }
    return drags;
  };
  const auto first = play(3);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(play(3), first);
  EXPECT_NE(play(4), first);
}

// Stopped, it lets go of a held button and then feeds nothing; started again, it plays on.
TEST(Autoplay, StopsAndStartsOnALiveEngine) {
  GameHarness h;
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  std::vector<std::string> verbs;
  h.engine.input().setObserver([&](const kip::InputEvent& e) { verbs.push_back(e.verb); });
  game::Autoplay autoplay(1);
  autoplay.start();
  // Play until a drag is under way, then stop in the middle of it.
  while (h.engine.time() < 10 && (verbs.empty() || verbs.back() != "press")) {
    autoplay.feed(h.engine);
    h.runFrames(1);
  }
  ASSERT_FALSE(verbs.empty());
  autoplay.stop();
  EXPECT_FALSE(autoplay.running());
  for (int i = 0; i < 120; ++i) {
    autoplay.feed(h.engine);
    h.runFrames(1);
  }
  EXPECT_EQ(verbs.back(), "release") << "the held button was let go";
  EXPECT_FALSE(h.engine.input().primaryHeld());
  const std::size_t whenStopped = verbs.size();
  for (int i = 0; i < 120; ++i) {
    autoplay.feed(h.engine);
    h.runFrames(1);
  }
  EXPECT_EQ(verbs.size(), whenStopped) << "nothing fed while stopped";
  autoplay.start();
  for (int i = 0; i < 180; ++i) {
    autoplay.feed(h.engine);
    h.runFrames(1);
  }
  EXPECT_GT(verbs.size(), whenStopped) << "plays on once started again";
}

}  // namespace
