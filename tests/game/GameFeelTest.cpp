// The game-feel effects on the shipped stages and templates: a squash when Kip lands from a fall,
// a shake of the picture on a death, sparks where a bomb is taken, and the score counting up.
// Each is tried with motion allowed and with the player's "reduce motion" set, which must leave
// the picture still; and in both, what the game does (positions, texts) stays the same.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/effects/Motion.h"
#include "game/player/UI_TextManager.h"
#include "platform/core/DrawList.h"
#include "platform/prefs/Preferences.h"
#include "tests/game/PlayerTestKit.h"

namespace {

// One row of the parameter table at the end of the file. The name becomes part of the test's name
// there, so it must be unique and hold nothing but letters, digits or underscores.
struct Mode {
  const char* name;
  bool reduceMotion;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Mode's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class GameFeel : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    prefs.emplace(kip::Preferences::open(kiptest::freshDir("prefs")));
    // Written before the engine gets the preferences and loads the stage, so the mode holds from
    // the first frame.
    if (GetParam().reduceMotion) prefs->setInt(motion::kReduceMotionKey, 1);
    h.engine.setPreferences(&*prefs);
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, which is why the bodies use kip
    // without checking it for null.
    ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
    h.runUntil(3.2);  // Kip is in play
    kip = h.engine.findWithTag("Player");
    ASSERT_NE(kip, nullptr);
  }
  bool moving() const { return !GetParam().reduceMotion; }

  // Declared before the harness because members are destroyed in reverse order: the engine holds a
  // pointer to these preferences and must go first.
  std::optional<kip::Preferences> prefs;
  playertest::GameHarness h;
  // Looked up in Stage1; a test that loads another scene has to look him up again.
  kip::Object* kip = nullptr;
};

float magnitude(kip::Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

TEST_P(GameFeel, KipSquashesWhenHeLandsFromAFallAndOnlyInThePicture) {
  const kip::Vec3 platform = h.engine.findAllWithTag("Platform").front()->position();
  // He comes to rest 0.45 above the platform's centre, so starting at 1.5 gives a fall of about
  // 1.05 units.
  h.engine.teleport(*kip, {platform.x, platform.y + 1.5f, kip->position().z});
  float widest = 1.0f, flattest = 1.0f;
  std::vector<kip::Vec3> path;
  kip::DrawList items;
  // Two seconds at 60 frames a second: the fall, the squash and the spring back must all fit,
  // since the look is checked for exact rest afterwards.
  for (int frame = 0; frame < 120; ++frame) {
    h.runFrames(1);
    const kip::Look& look = kip->look();
    widest = std::max(widest, look.scale.x);
    flattest = std::min(flattest, look.scale.y);
    path.push_back(kip->position());
    // The picture shows the squash: Kip's sprite is drawn with his scale times the look's.
    h.engine.buildDrawList(items);
    // The test recognises Kip's sprite by where it is drawn, so the look's offset has to be added
    // to his position; the tolerance absorbs float rounding.
    const auto drawn = std::find_if(items.begin(), items.end(), [&](const kip::DrawItem& d) {
      return d.kind == kip::DrawKind::Sprite && d.layer == kip::DrawLayer::World &&
             std::fabs(d.position.x - (kip->position().x + look.offset.x)) < 1e-4f &&
             std::fabs(d.position.y - (kip->position().y + look.offset.y)) < 1e-4f;
    });
    ASSERT_NE(drawn, items.end()) << "frame " << frame;
    EXPECT_FLOAT_EQ(drawn->scale.x, kip->lossyScale().x * look.scale.x);
    EXPECT_FLOAT_EQ(drawn->scale.y, kip->lossyScale().y * look.scale.y);
  }
  // Compared exactly: the spring has to finish at 1, not merely come close to it.
  EXPECT_EQ(kip->look().scale, (kip::Vec2{1, 1})) << "springs back";
  EXPECT_EQ(kip->look().offset, (kip::Vec2{0, 0}));
  if (moving()) {
    EXPECT_GT(widest, 1.15f);
    EXPECT_LT(flattest, 0.85f);
  } else {
    EXPECT_EQ(widest, 1.0f);
    EXPECT_EQ(flattest, 1.0f);
  }
  // He lands where he lands either way: the squash is never in his body.
  EXPECT_NEAR(path.back().y, platform.y + 0.15f + 0.3f, 0.05f) << "resting on the platform";
  EXPECT_EQ(kip->body()->velocity(), (kip::Vec2{0, 0}));
}

TEST_P(GameFeel, ASoftTouchDownDoesNotSquash) {
  if (!moving()) GTEST_SKIP() << "with motion reduced nothing squashes at all (the test above)";
  const kip::Vec3 platform = h.engine.findAllWithTag("Platform").front()->position();
  // A hair above the platform's top: he settles onto it at a crawl.
  h.engine.teleport(*kip, {platform.x, platform.y + 0.15f + 0.3f + 0.01f, kip->position().z});
  for (int frame = 0; frame < 60; ++frame) {
    h.runFrames(1);
    // Stops at the first frame with any change of scale, however small.
    ASSERT_EQ(kip->look().scale, (kip::Vec2{1, 1})) << "frame " << frame;
  }
}

TEST_P(GameFeel, ADeathShakesTheStageButNotTheScreenParts) {
  kip::Object* score = h.engine.findByName("ScoreText");
  ASSERT_NE(score, nullptr);
  ASSERT_NE(h.engine.instantiate("Kip_Deth", kip->position()), nullptr);
  float most = 0.0f;
  int shaken = 0;
  kip::DrawList items;
  for (int frame = 0; frame < 36; ++frame) {  // 0.6 s
    h.runFrames(1);
    // Read after the frame has run and before the list is built, so the shake and the drawn
    // positions belong to the same frame.
    const kip::Vec2 shake = h.engine.viewShake();
    most = std::max(most, magnitude(shake));
    if (magnitude(shake) > 0.0f) ++shaken;
    h.engine.buildDrawList(items);
    // The score, like every on-screen part, stays where it is.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const kip::DrawItem& d) {
      return d.kind == kip::DrawKind::Text && d.layer == kip::DrawLayer::Ui && d.position.x == score->position().x &&
             d.position.y == score->position().y;
    })) << "frame " << frame;
    kip::Object* floor = h.engine.findByName("Floor");
    ASSERT_NE(floor, nullptr);
    const auto drawnFloor = std::find_if(items.begin(), items.end(), [&](const kip::DrawItem& d) {
      return d.layer == kip::DrawLayer::World && d.sprite == floor->sprite()->name;
    });
    ASSERT_NE(drawnFloor, items.end());
    // Stage parts are drawn at their own position plus the shake, while the object itself does not
    // move. With motion reduced the shake is zero and this asks for the plain position.
    EXPECT_FLOAT_EQ(drawnFloor->position.x, floor->position().x + shake.x);
    EXPECT_FLOAT_EQ(drawnFloor->position.y, floor->position().y + shake.y);
  }
  EXPECT_EQ(h.engine.viewShake(), (kip::Vec2{0, 0})) << "settled within 0.6 s";
  if (moving()) {
    EXPECT_GT(most, 0.08f);
    EXPECT_LE(most, 0.23f) << "a knock, not an earthquake";
    // Between 11 and 29 shaken frames, roughly 0.18 to 0.48 s.
    EXPECT_GT(shaken, 10);
    EXPECT_LT(shaken, 30);
  } else {
    EXPECT_EQ(shaken, 0);
  }
}

TEST_P(GameFeel, AShakeEndsWithItsScene) {
  ASSERT_NE(h.engine.instantiate("Kip_Deth", kip->position()), nullptr);
  h.runFrames(3);
  // One check for both modes: there is a shake exactly when motion is allowed.
  EXPECT_EQ(magnitude(h.engine.viewShake()) > 0.0f, moving());
  std::string error;
  // Loaded in mid-shake. Only five frames pass in all, fewer than the shake lasts in the test
  // above, so a zero afterwards cannot come from it simply running out.
  ASSERT_TRUE(h.engine.loadSceneNow("Stage2", error)) << error;
  h.runFrames(2);
  EXPECT_EQ(h.engine.viewShake(), (kip::Vec2{0, 0})) << "the next scene is drawn where it is";
}

TEST_P(GameFeel, ATakenBombBurstsIntoSparksThatAreNoObjects) {
  const kip::Vec3 at{1.0f, -2.0f, 50.0f};
  // Counts every world-layer rectangle as a spark, so it relies on the stage drawing none of its
  // own.
  auto sparks = [&] {
    kip::DrawList items;
    h.engine.buildDrawList(items);
    std::vector<kip::Vec2> found;
    for (const kip::DrawItem& d : items)
      if (d.kind == kip::DrawKind::Rect && d.layer == kip::DrawLayer::World) found.push_back(d.position.xy());
    return found;
  };
  const std::size_t objectsBefore = h.engine.objects().size();
  ASSERT_NE(h.engine.instantiate("HitBmbFX", at), nullptr);
  h.runFrames(6);
  const auto early = sparks();
  h.runFrames(6);
  const auto later = sparks();
  EXPECT_EQ(h.engine.objects().size(), objectsBefore + 1) << "the effect itself and nothing more";
  if (!moving()) {
    EXPECT_TRUE(early.empty());
    EXPECT_TRUE(later.empty());
    return;
  }
  // Fatal, because spread() divides by the number of sparks.
  ASSERT_EQ(early.size(), 14u);
  ASSERT_EQ(later.size(), 14u);
  auto spread = [&](const std::vector<kip::Vec2>& s) {
    float sum = 0;
    for (kip::Vec2 p : s) sum += magnitude({p.x - at.x, p.y - at.y});
    return sum / static_cast<float>(s.size());
  };
  // Steady flight would double the mean distance between frames 6 and 12; 1.4 leaves room for
  // sparks that slow down.
  EXPECT_GT(spread(later), spread(early) * 1.4f) << "they fly out";
  std::set<std::pair<float, float>> distinct;
  for (kip::Vec2 p : later) distinct.insert({p.x, p.y});
  EXPECT_EQ(distinct.size(), later.size()) << "each its own way";
  int left = 0, right = 0;
  // The conditional picks which counter to increment; a spark exactly at the centre counts as
  // right.
  for (kip::Vec2 p : later) (p.x < at.x ? left : right)++;
  EXPECT_GE(left, 4);
  EXPECT_GE(right, 4);
  h.runUntil(h.engine.time() + 0.5);
  EXPECT_TRUE(sparks().empty()) << "gone with the effect";
}

TEST_P(GameFeel, TheScoreCountsUpToItsNewValueOnScreenOnly) {
  kip::Object& score = h.object("ScoreText");
  kip::Object& best = h.object("BestText");
  // Returns what is drawn at the text's place, which may differ from the string the object holds.
  // If nothing is drawn there, "(none)" makes the std::stoi below throw.
  auto shownOf = [&](kip::Object& text) {
    kip::DrawList items;
    h.engine.buildDrawList(items);
    for (const kip::DrawItem& d : items)
      if (d.kind == kip::DrawKind::Text && d.position.x == text.position().x && d.position.y == text.position().y)
        return d.text;
    return std::string("(none)");
  };
  auto shown = [&] { return shownOf(score); };
  ASSERT_EQ(shown(), "000000");
  // Set the score first, then raise the flag; the next frame run takes up both.
  UI_TextManager::presScre = 120;
  UI_TextManager::chckScreDisplay = true;
  std::vector<int> seen;
  for (int frame = 0; frame < 36; ++frame) {  // 0.6 s
    h.runFrames(1);
    EXPECT_EQ(score.text()->text, "000120") << "the text itself holds the score at once";
    EXPECT_EQ(best.text()->text, "000120") << "a new best, stored and written at once";
    seen.push_back(std::stoi(shown()));
    // A best set by this score climbs with it, never ahead of it.
    EXPECT_EQ(shownOf(best), shown()) << "frame " << frame;
  }
  EXPECT_EQ(seen.back(), 120);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "only up";
  const std::set<int> values(seen.begin(), seen.end());
  if (moving()) {
    EXPECT_LT(seen.front(), 60);
    EXPECT_GE(values.size(), 8u);
    // Exactly seven frames show 120: the thirtieth, at 30/60 = 0.5 s, to the thirty-sixth. Showing
    // it a frame early or late fails.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 120), 36 - 29) << "there after 0.5 s";
  } else {
    // The full value from the very first frame, with no step between.
    EXPECT_EQ(values, (std::set<int>{120}));
  }
  // A new game starts from nothing: no counting down.
  UI_TextManager::presScre = 0;
  UI_TextManager::chckScreDisplay = true;
  // A single frame, so even a quick count down from 120 would be caught, in both modes.
  h.runFrames(1);
  EXPECT_EQ(shown(), "000000");
}

// The last argument names the rows, giving tests such as
// Motion/GameFeel.AShakeEndsWithItsScene/Moving instead of numbered ones.
INSTANTIATE_TEST_SUITE_P(Motion, GameFeel,
                         ::testing::Values(Mode{"Moving", false}, Mode{"ReducedMotion", true}),
                         [](const ::testing::TestParamInfo<Mode>& row) { return std::string(row.param.name); });

}  // namespace
