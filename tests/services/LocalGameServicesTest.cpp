// The local provider on its own: what it answers before and after activation, when the answers
// come, what reaches the board, the player's name, and the page a view is given.
#include "platform/services/LocalGameServices.h"

#include <optional>
#include <string>
#include <vector>

#include "tests/services/ServicesTestKit.h"

namespace kip {
namespace {

using servicestest::kNoon;
using servicestest::ScratchDir;

// Each test gets its own fresh root_ folder, so files written by one client can be read back by a
// second client or by storedRows without touching another test's data.
class LocalProvider : public ScratchDir {
 protected:
  // Calling this twice in one test gives two providers over the same folder, which is how a later
  // run of the game is imitated.
  std::unique_ptr<LocalGameServices> make() {
    return std::make_unique<LocalGameServices>(servicestest::headlessOptions(root_));
  }
  // Answers heard, in the order they came: "signin:1", "report:0", "view:board".
  std::vector<std::string> heard;
  // The label is captured by copy because the callback runs later, from deliverAnswers, when the
  // caller's temporary string is gone. The fixture is captured by pointer and must outlive the
  // client.
  AnswerCallback note(const std::string& what) {
    return [this, what](bool ok) { heard.push_back(what + ":" + (ok ? "1" : "0")); };
  }
  // `shown` is held by reference, so it must still be alive whenever the client can present a
  // page.
  void presentInto(LocalGameServices& client, std::optional<LeaderboardPage>& shown) {
    client.setPresenter([this, &shown](const LeaderboardPage& page) {
      shown = page;
      heard.push_back("view:" + page.board);
    });
  }
};

TEST_F(LocalProvider, BeforeActivationNothingIsServedButEveryRequestIsAnswered) {
  auto client = make();
  std::optional<LeaderboardPage> shown;
  presentInto(*client, shown);
  client->authenticate(note("signin"));
  client->reportScore(500, "KipWorldRanking001", note("report"));
  client->showLeaderboard();
  // Nothing may call back from inside the request itself; answers wait for deliverAnswers.
  EXPECT_TRUE(heard.empty());
  client->deliverAnswers();
  // showLeaderboard takes no callback, so before activation it leaves no trace here, not even a
  // "view:" entry.
  EXPECT_EQ(heard, (std::vector<std::string>{"signin:0", "report:0"}));
  EXPECT_FALSE(client->isAuthenticated());
  EXPECT_FALSE(shown.has_value());
  client.reset();
  // storedRows gives -1 when the file or its scores table can't be read, so 0 also proves that the
  // store exists and is merely empty.
  EXPECT_EQ(servicestest::storedRows(root_ / "leaderboards.sqlite"), 0);
}

TEST_F(LocalProvider, SignInSucceedsOnceActiveAndAnswersComeLaterInRequestOrder) {
  auto client = make();
  std::optional<LeaderboardPage> shown;
  presentInto(*client, shown);
  client->initialise(client->defaultConfiguration());
  EXPECT_TRUE(client->defaultConfiguration().options.empty());
  client->activate();
  client->authenticate(note("signin"));
  EXPECT_FALSE(client->isAuthenticated()) << "signed in only once the answer has come";
  // A report asked before the sign-in's answer finds nobody signed in yet.
  client->reportScore(10, "B", note("early report"));
  client->deliverAnswers();
  EXPECT_TRUE(client->isAuthenticated());

  client->reportScore(300, "B", note("report"));
  client->reportScore(120, "B", note("report"));
  client->showLeaderboard();
  client->deliverAnswers();
  // The view names board B although showLeaderboard was given no board, and it comes after both
  // reports because it was asked for last.
  EXPECT_EQ(heard, (std::vector<std::string>{"signin:1", "early report:0", "report:1", "report:1", "view:B"}));
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->top.size(), 1u) << "one line per player: the best";
  EXPECT_EQ(shown->top[0].score, 300);
  EXPECT_EQ(shown->top[0].player, "Player");
  // The clock is fixed at kNoon and dates are in UTC, so this doesn't depend on the machine's time
  // zone.
  EXPECT_EQ(shown->top[0].date, "2026-01-10");
  EXPECT_TRUE(shown->top[0].own);
  client.reset();
  // Three reports were made but the early one was refused, so only 300 and 120 are stored.
  EXPECT_EQ(servicestest::storedRows(root_ / "leaderboards.sqlite"), 2) << "every posting is a row";
}

TEST_F(LocalProvider, RepeatedInitialiseActivateAndSignInAreAccepted) {
  auto client = make();
  for (int round = 0; round < 3; ++round) {
    client->initialise(client->defaultConfiguration());
    client->activate();
    client->authenticate(note("signin"));
    client->deliverAnswers();
  }
  // Signing in when already signed in still gets its own answer each time.
  EXPECT_EQ(heard, (std::vector<std::string>{"signin:1", "signin:1", "signin:1"}));
  EXPECT_TRUE(client->isAuthenticated());
  client->reportScore(7, "B", note("report"));
  client->deliverAnswers();
  EXPECT_EQ(heard.back(), "report:1");
}

TEST_F(LocalProvider, TheChosenNameIsCleanedKeptForLaterRunsAndUsedForNewScores) {
  {
    // The inner scope destroys this client before the next one opens the folder, so the name found
    // later must have come from disk.
    auto client = make();
    EXPECT_EQ(client->playerName(), "Player");
    client->setPlayerName("  MIRA\n\x01 THE GREAT  ");
    // The outer spaces go, the newline, control character and space between the words become one
    // space, and "MIRA THE GREAT" is cut to 12 characters.
    EXPECT_EQ(client->playerName(), "MIRA THE GRE");
    client->setPlayerName("   ");
    EXPECT_EQ(client->playerName(), "MIRA THE GRE") << "an empty name keeps the old one";
  }
  auto client = make();
  EXPECT_EQ(client->playerName(), "MIRA THE GRE");
  std::optional<LeaderboardPage> shown;
  presentInto(*client, shown);
  client->activate();
  client->authenticate(note("signin"));
  client->deliverAnswers();
  client->reportScore(40, "B", note("report"));
  client->showLeaderboard();
  client->deliverAnswers();
  ASSERT_TRUE(shown && shown->top.size() == 1);
  EXPECT_EQ(shown->top[0].player, "MIRA THE GRE");
}

TEST(LocalProviderPage, RanksPlayersSharesRanksForEqualScoresAndKeepsTheOwnLineBelowTheTop) {
  std::vector<ScoreRow> bests;
  const char* names[] = {"A", "B", "C", "D", "E", "ME"};
  const std::int64_t scores[] = {900, 700, 700, 500, 400, 100};
  // Rows go in best first, each dated one day after the previous.
  for (int i = 0; i < 6; ++i) bests.push_back({"B", names[i], scores[i], kNoon + i * 86400});

  LeaderboardPage page = LocalGameServices::pageFor("B", bests, "ME", 4, true);
  ASSERT_EQ(page.top.size(), 4u);
  std::vector<int> ranks;
  for (const auto& e : page.top) ranks.push_back(e.rank);
  // B and C tie on 700 and share rank 2; D has three players ahead, so rank 3 is skipped.
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 2, 4}));
  // D is at index 3, three days after 2026-01-10.
  EXPECT_EQ(page.top[3].date, "2026-01-13");
  for (const auto& e : page.top) EXPECT_FALSE(e.own);
  ASSERT_TRUE(page.ownBelow.has_value());
  // The rank counts all six players, not just the four lines shown.
  EXPECT_EQ(page.ownBelow->rank, 6);
  EXPECT_TRUE(page.ownBelow->own);

  LeaderboardPage inTop = LocalGameServices::pageFor("B", bests, "C", 4, true);
  EXPECT_TRUE(inTop.top[2].own);
  EXPECT_FALSE(inTop.ownBelow.has_value());
  EXPECT_TRUE(LocalGameServices::pageFor("B", {}, "C", 4, true).top.empty());
}

TEST(LocalProviderName, TheSystemNameIsCleanedAndNeverEmpty) {
  const std::string name = LocalGameServices::systemPlayerName();
  EXPECT_FALSE(name.empty());
  // The system name differs between machines, so only its properties are checked: cleaning it
  // again must change nothing.
  EXPECT_EQ(PlayerNaming::cleanName(name), name);
}

}  // namespace
}  // namespace kip
