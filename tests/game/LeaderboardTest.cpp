// Leaderboard_Google through the engine: the splash scene's sign-in routine, posting on the stage
// manager's request, the best score on the way, and the view button.
#include "game/services/Leaderboard_Google.h"

#include <string>
#include <vector>

#include "game/player/UI_TextManager.h"
#include "platform/services/LeaderboardStore.h"
#include "tests/game/ServicesKit.h"

namespace {

using servicestest::ServicesHarness;
// One frame at 60 per second. The harness takes absolute engine times, so a time minus kDt stops
// one frame short of that moment.
constexpr double kDt = 1.0 / 60.0;

// The board's lines as "NAME SCORE", read from the file.
std::vector<std::string> boardLines(const std::filesystem::path& dir) {
  std::vector<std::string> lines;
  // A store opened afresh on the directory, apart from the client's own, so the lines show what
  // was written to disk.
  kip::LeaderboardStore store = kip::LeaderboardStore::open(dir);
  for (const auto& r : store.bests(leaderboard_world_ranking)) lines.push_back(r.player + " " + std::to_string(r.score));
  return lines;
}

// Steps through the splash routine with each of the first two deadlines checked from both sides:
// one frame before it nothing has happened, at it the step is done.
TEST(LeaderboardSignIn, ActivatesAtTwoSecondsSignsInAtFourAndEndsAtSix) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(true));
  h.runThrough(2.0 - kDt, kDt);
  EXPECT_FALSE(h.client->active());
  // The static board id is already set while the client is still inactive, so it does not depend
  // on activation.
  EXPECT_EQ(Leaderboard_Google::thisLeaderBoard, leaderboard_world_ranking);
  h.runThrough(2.0, kDt);
  EXPECT_TRUE(h.client->initialised());
  EXPECT_TRUE(h.client->active());
  h.runThrough(4.0 - kDt, kDt);
  EXPECT_FALSE(h.client->isAuthenticated());
  EXPECT_TRUE(h.events("signin").empty());
  h.runThrough(4.0, kDt);
  EXPECT_TRUE(h.client->isAuthenticated());
  const auto signins = h.events("signin");
  ASSERT_EQ(signins.size(), 1u);
  EXPECT_EQ(signins[0]["ok"], true);
  EXPECT_NEAR(signins[0]["t"].get<double>(), 4.0, 1e-6);

  // Signing in does not end the routine: one wait is still pending after four seconds and is gone
  // at six.
  EXPECT_EQ(h.engine.pendingCalls(), 1u) << "the last wait";
  h.runThrough(6.0, kDt);
  EXPECT_EQ(h.engine.pendingCalls(), 0u);
  // Reads the first component of the first object, so this relies on the scene listing the
  // leaderboard instance first. The step is back at 0 once the routine has ended.
  EXPECT_EQ(h.engine.dump()["objects"][0]["components"][0]["fields"]["sgnInStp"], 0);
}

// A splash left early (its tap skips it) has not asked for the sign-in yet: the next scene's
// instance makes the steps left at its start, at once, and only once; a splash left after the
// sign-in was asked for leaves nothing to make.
TEST(LeaderboardSignIn, ASplashLeftEarlyHasTheNextSceneSignInAtItsStart) {
  // One departure in each gap of the routine. Left at 0.5, both steps remain and the next scene
  // signs in at about 0.5; left at 3.0, only the sign-in remains and comes at about 3.0; left at
  // 4.5, it was already made at 4.0 and must not be repeated.
  const struct {
    double leftAt;
    bool activeWhenLeft;
    double signedInAt;
  } cases[] = {{0.5, false, 0.5}, {3.0, true, 3.0}, {4.5, true, 4.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leftAt);
    ServicesHarness h;
    h.loadScene(h.sceneWith(true));
    h.runThrough(c.leftAt, kDt);
    EXPECT_EQ(h.client->active(), c.activeWhenLeft);
    h.loadScene(h.sceneWith(false));
    h.runFrames(1);
    EXPECT_TRUE(h.client->active());
    EXPECT_TRUE(h.client->isAuthenticated());
    // Ten more seconds would give a routine left over from the splash time to sign in again, which
    // would show as a second event.
    h.runThrough(h.engine.time() + 10.0, kDt);
    const auto signins = h.events("signin");
    ASSERT_EQ(signins.size(), 1u) << "signed in once";
    // The tolerance is three frames, as the next scene's instance acts on a frame after the
    // departure and not at the exact time.
    EXPECT_NEAR(signins[0]["t"].get<double>(), c.signedInAt, 0.05);
    EXPECT_EQ(h.engine.pendingCalls(), 0u) << "the next scene waits for nothing";

    // Posting must work after the handed-over sign-in too, and with no best stored before, 250
    // becomes TopScore.
    UI_TextManager::presScre = 250;
    Leaderboard_Google::postScore = true;
    h.runFrames(2);
    const auto posts = h.events("post");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["sent"], true);
    EXPECT_EQ(h.prefs.getInt("TopScore"), 250);
  }
  // A scene of its own with no splash before it signs nobody in.
  ServicesHarness h;
  h.loadScene(h.sceneWith(false));
  h.runThrough(10.0, kDt);
  EXPECT_FALSE(h.client->active());
  EXPECT_TRUE(h.events("signin").empty());
}

TEST(LeaderboardSignIn, ASecondSplashLoadInOneRunSignsInAgain) {
  ServicesHarness h;
  for (int run = 0; run < 2; ++run) {
    h.loadScene(h.sceneWith(true));
    // Counted from the time at this load, so each pass gets its own 4.5 seconds, enough to get
    // past the sign-in at four but not to the routine's end at six.
    h.runUntil(h.engine.time() + 4.5, kDt);
  }
  EXPECT_EQ(h.events("signin").size(), 2u);
  EXPECT_TRUE(h.client->isAuthenticated());
}

TEST(LeaderboardSignIn, AnInstanceThatIsNotTheSplashOneNeverTouchesTheClient) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(false));
  // Eight seconds outlasts the whole six-second splash routine, so a routine started by mistake
  // would have shown.
  h.runThrough(8.0, kDt);
  EXPECT_FALSE(h.client->initialised());
  EXPECT_FALSE(h.client->active());
  EXPECT_EQ(h.engine.pendingCalls(), 0u);
}

TEST(LeaderboardPosting, APostingInstanceSendsOnlyAfterAnEarlierSignInAndLogsTheAnswer) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(false));
  UI_TextManager::presScre = 120;
  Leaderboard_Google::postScore = true;
  h.runFrames(1);
  // The request is used up even though nobody is signed in: it is traced as not sent and the flag
  // is cleared, so it does not linger until the sign-in below.
  EXPECT_FALSE(Leaderboard_Google::postScore);
  EXPECT_EQ(h.events("post").back()["sent"], false);

  h.signIn();
  UI_TextManager::presScre = 480;
  Leaderboard_Google::postScore = true;
  h.runFrames(1);
  const auto post = h.events("post").back();
  EXPECT_EQ(post["sent"], true);
  EXPECT_EQ(post["board"], leaderboard_world_ranking);
  EXPECT_EQ(post["score"], 480);
  const auto logs = h.events("log");
  // Two posts were traced by now but only one was sent, so the unsent one must not log an answer.
  ASSERT_EQ(logs.size(), 1u) << "one empty line per answered report";
  EXPECT_EQ(logs[0]["text"], "");
  EXPECT_GE(logs[0]["f"].get<int>(), post["f"].get<int>());
  h.makeClient();
  EXPECT_EQ(boardLines(h.dir), (std::vector<std::string>{"Player 480"}));
}

// The request is one static bool shared by all instances: setting it twice is the same as setting
// it once, and the instance that handles it clears it before the other can post.
TEST(LeaderboardPosting, TwoInstancesPostOnceAndTwoRequestsCoalesce) {
  ServicesHarness h;
  h.signIn();
  h.loadScene(h.sceneWith(false, R"({"name": "Second", "components": [{"type": "Leaderboard_Google"}]})"));
  h.runFrames(1);
  UI_TextManager::presScre = 60;
  Leaderboard_Google::postScore = true;
  Leaderboard_Google::postScore = true;
  UI_TextManager::presScre = 90;  // the score current at the check is the one posted
  // Extra frames give the second instance, or a later check, the chance to post again.
  h.runFrames(3);
  const auto posts = h.events("post");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["score"], 90);
  h.makeClient();
  EXPECT_EQ(boardLines(h.dir), (std::vector<std::string>{"Player 90"}));
}

TEST(LeaderboardPosting, ARequestMadeWithNoInstanceWaitsForTheNextOne) {
  ServicesHarness h;
  h.signIn();
  h.loadScene(R"({"objects": [{"name": "Nothing"}]})");
  // The flag is static and outlives the scene, so with no instance to clear it, it stays set
  // through the next load.
  Leaderboard_Google::postScore = true;
  UI_TextManager::presScre = 10;
  h.runFrames(5);
  EXPECT_TRUE(Leaderboard_Google::postScore);
  EXPECT_TRUE(h.events("post").empty());

  // The score is read when the request is handled, not when it is made: 75 is posted and the
  // earlier 10 is not.
  UI_TextManager::presScre = 75;
  h.loadScene(h.sceneWith(false));
  h.runFrames(1);
  EXPECT_FALSE(Leaderboard_Google::postScore);
  ASSERT_EQ(h.events("post").size(), 1u);
  EXPECT_EQ(h.events("post")[0]["score"], 75);
}

struct TopScoreCase {
  const char* name;
  // Empty means the key is absent, which is not the same as a stored 0; the same holds for the
  // expected value after the post.
  std::optional<int> stored;
  int score;
  std::optional<int> after;
  // Needed for the equal score: the stored value is 300 whether or not it was written again, and
  // only the trace tells the two apart.
  bool written;
};
// GoogleTest finds this overload by its name and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const TopScoreCase& c, std::ostream* os) { *os << c.name; }

class LeaderboardTopScore : public ::testing::TestWithParam<TopScoreCase> {};

TEST_P(LeaderboardTopScore, OnlyAHigherScoreIsStored) {
  const TopScoreCase& c = GetParam();
  ServicesHarness h;
  if (c.stored) h.prefs.setInt("TopScore", *c.stored);
  h.signIn();
  h.loadScene(h.sceneWith(false));
  // Drops what the setup traced, so the pref events counted below come from the post alone.
  h.trace.str("");
  UI_TextManager::presScre = c.score;
  Leaderboard_Google::postScore = true;
  h.runFrames(1);
  EXPECT_EQ(h.prefs.hasKey("TopScore"), c.after.has_value());
  if (c.after) {
    EXPECT_EQ(h.prefs.getInt("TopScore"), *c.after);
  }
  EXPECT_EQ(h.events("pref").size(), c.written ? 1u : 0u);
  EXPECT_EQ(h.events("post").at(0)["sent"], true) << "reported whatever the best score did";
}

// A missing best counts as 0: a first score of 0 does not beat it and leaves no key, while 5 does
// and is stored.
INSTANTIATE_TEST_SUITE_P(Cases, LeaderboardTopScore,
                         ::testing::Values(TopScoreCase{"Higher", 300, 301, 301, true},
                                           TopScoreCase{"Equal", 300, 300, 300, false},
                                           TopScoreCase{"Lower", 300, 10, 300, false},
                                           TopScoreCase{"ZeroWithNoneStored", std::nullopt, 0, std::nullopt, false},
                                           TopScoreCase{"FirstScore", std::nullopt, 5, 5, true}),
                         playertest::caseName<TopScoreCase>);

TEST(LeaderboardPosting, TheStagesHoldAPostingInstanceOnTheWorldRanking) {
  for (const char* stage : {"Stage1", "Stage2"}) {
    SCOPED_TRACE(stage);
    // A new harness for each stage, so the objects counted belong to that stage alone.
    ServicesHarness h;
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow(stage, error)) << error;
    h.runFrames(1);
    int instances = 0;
    for (kip::Object* o : h.engine.objects())
      if (auto* lb = o->getComponent<Leaderboard_Google>()) {
        ++instances;
        EXPECT_FALSE(lb->isSplashScreen);
        EXPECT_EQ(lb->leaderBoard, leaderboard_world_ranking);
      }
    // None would leave the stage manager's request unanswered until a later scene.
    EXPECT_EQ(instances, 1);
  }
  // Pins the id's length, so a character added or dropped by accident fails here; a change of the
  // same length would pass.
  EXPECT_EQ(std::string(leaderboard_world_ranking).size(), 18u);
}

}  // namespace
