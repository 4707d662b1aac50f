// The HTTP game-services provider against a kip-board on loopback: the operations the game uses,
// the view from the service, and the local board when the service is out of reach.
#include "platform/boardclient/HttpGameServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "server/testkit/Servers.h"

namespace kip {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBoard = "KipWorldRanking001";

class HttpGameServicesTest : public testing::Test {
 protected:
  void startService(int port = 0, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--db", (dir_.path() / "board.sqlite").string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    service_ = std::make_unique<testkit::BoardServer>(arguments, port);
  }
  std::unique_ptr<HttpGameServices> newServices() {
    LocalGameServicesOptions local;
    local.dataDir = dir_.path();
    local.timing = AnswerTiming::Lockstep;  // as in headless runs: one delivery answers all
    local.defaultName = "Kip";
    local.utcDates = true;
    auto services = std::make_unique<HttpGameServices>(HttpGameServicesOptions{service_->url(), kBoard, local});
    services->setPresenter([this](const LeaderboardPage& page) { pages_.push_back(page); });
    return services;
  }
  std::optional<bool> report(HttpGameServices& services, std::int64_t score) {
    std::optional<bool> answer;
    services.reportScore(score, kBoard, [&](bool ok) { answer = ok; });
    services.deliverAnswers();
    return answer;
  }

  testkit::TempDir dir_;
  std::unique_ptr<testkit::BoardServer> service_;
  std::vector<LeaderboardPage> pages_;
};

TEST_F(HttpGameServicesTest, ServesTheGameFromTheServiceAndFallsBackToTheLocalBoard) {
  startService();
  const int port = service_->port();
  auto services = newServices();

  // Before activation nothing is served.
  std::optional<bool> signedIn;
  services->authenticate([&](bool ok) { signedIn = ok; });
  services->deliverAnswers();
  EXPECT_EQ(signedIn, false);
  EXPECT_EQ(report(*services, 10), false);
  services->showLeaderboard();
  services->deliverAnswers();
  EXPECT_TRUE(pages_.empty());

  services->initialise(services->defaultConfiguration());
  services->activate();
  services->authenticate([&](bool ok) { signedIn = ok; });
  services->deliverAnswers();
  EXPECT_EQ(signedIn, true);
  EXPECT_TRUE(services->isAuthenticated());
  EXPECT_EQ(report(*services, 1234), true);

  services->showLeaderboard();
  services->deliverAnswers();
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_FALSE(services->showingLocalBoard());
  ASSERT_EQ(pages_[0].top.size(), 1u);
  EXPECT_EQ(pages_[0].top[0].player, "Kip");
  EXPECT_EQ(pages_[0].top[0].score, 1234);
  EXPECT_EQ(pages_[0].top[0].rank, 1);
  EXPECT_TRUE(pages_[0].top[0].own);

  // Out of reach: the score waits in the outbox, the view shows the local board, which has it.
  ASSERT_EQ(service_->stop(), 0);
  EXPECT_EQ(report(*services, 2000), false);
  EXPECT_EQ(services->waitingScores(), 1u);
  EXPECT_FALSE(services->online());
  services->showLeaderboard();
  services->deliverAnswers();  // the service's answer: offline, so the local view is asked for
  services->deliverAnswers();  // the local view
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_TRUE(services->showingLocalBoard());
  EXPECT_TRUE(pages_[1].offline);
  EXPECT_FALSE(pages_[0].offline);
  ASSERT_FALSE(pages_[1].top.empty());
  EXPECT_EQ(pages_[1].top[0].score, 2000);

  // Back: the waiting score goes out by itself.
  startService(port);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (services->waitingScores() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    services->deliverAnswers();
  }
  EXPECT_EQ(services->waitingScores(), 0u);
  services->showLeaderboard();
  services->deliverAnswers();
  ASSERT_EQ(pages_.size(), 3u);
  EXPECT_FALSE(services->showingLocalBoard());
  ASSERT_EQ(pages_[2].top.size(), 1u);
  EXPECT_EQ(pages_[2].top[0].score, 2000);
}

// The system's user name is the local board's until the player chooses one, and never the
// service's: there the unnamed player is "Player".
TEST_F(HttpGameServicesTest, SendsTheChosenNameOnlyNeverTheSystemsUserName) {
  startService();
  for (const char* chosen : {"", "ALICE"}) {
    testkit::TempDir data;
    LocalGameServicesOptions local;
    local.dataDir = data.path();
    local.timing = AnswerTiming::Lockstep;
    HttpGameServices services(HttpGameServicesOptions{service_->url(), kBoard, local});
    services.setPresenter([this](const LeaderboardPage& page) { pages_.push_back(page); });
    EXPECT_EQ(services.playerName(), LocalGameServices::systemPlayerName());
    if (*chosen) services.setPlayerName(chosen);
    EXPECT_EQ(services.serviceName(), *chosen ? chosen : "Player");
    services.initialise(services.defaultConfiguration());
    services.activate();
    services.authenticate(nullptr);
    services.deliverAnswers();
    EXPECT_EQ(report(services, *chosen ? 20 : 10), true);
  }
  auto services = newServices();
  services->initialise(services->defaultConfiguration());
  services->activate();
  services->authenticate(nullptr);
  services->showLeaderboard();
  services->deliverAnswers();
  ASSERT_EQ(pages_.size(), 1u);
  ASSERT_EQ(pages_[0].top.size(), 2u);
  EXPECT_EQ(pages_[0].top[0].player, "ALICE");
  EXPECT_EQ(pages_[0].top[1].player, "Player");
  EXPECT_FALSE(pages_[0].offline);
}

// A player the service has never seen, the service out of reach: signed in to the local board
// all the same, so the score is kept there; the service is asked again with the next score.
TEST_F(HttpGameServicesTest, ANewPlayerOutOfReachKeepsScoresOnTheLocalBoard) {
  startService();
  const int port = service_->port();
  ASSERT_EQ(service_->stop(), 0);
  auto services = newServices();
  services->initialise(services->defaultConfiguration());
  services->activate();
  std::optional<bool> signedIn;
  services->authenticate([&](bool ok) { signedIn = ok; });
  services->deliverAnswers();
  EXPECT_EQ(signedIn, true);
  EXPECT_TRUE(services->isAuthenticated());
  EXPECT_EQ(report(*services, 700), false) << "the service has not got it";
  services->showLeaderboard();
  services->deliverAnswers();
  services->deliverAnswers();
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_TRUE(pages_[0].offline);
  ASSERT_EQ(pages_[0].top.size(), 1u);
  EXPECT_EQ(pages_[0].top[0].score, 700);

  // The service back: the next score signs the player in with it, the one after reaches it.
  startService(port);
  EXPECT_EQ(report(*services, 800), false);
  EXPECT_EQ(report(*services, 900), true);
  services->showLeaderboard();
  services->deliverAnswers();
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_FALSE(pages_[1].offline);
  ASSERT_EQ(pages_[1].top.size(), 1u);
  EXPECT_EQ(pages_[1].top[0].score, 900);
}

// A name chosen on the title after the sign-in renames the player on the service; one chosen
// while the service is out of reach is kept, and the next run's sign-in gives it to the service.
TEST_F(HttpGameServicesTest, ANameChosenLaterReachesTheServiceAtOnceOrAtTheNextSignIn) {
  startService();
  const int port = service_->port();
  const auto topName = [this](HttpGameServices& services) {
    pages_.clear();
    services.showLeaderboard();
    services.deliverAnswers();
    return pages_.size() == 1 && pages_[0].top.size() == 1 && !pages_[0].offline ? pages_[0].top[0].player
                                                                                  : std::string("(no page)");
  };
  {
    auto services = newServices();
    services->initialise(services->defaultConfiguration());
    services->activate();
    services->authenticate(nullptr);
    services->deliverAnswers();
    EXPECT_EQ(report(*services, 100), true);
    EXPECT_EQ(topName(*services), "Kip");

    services->setPlayerName("ada");
    services->deliverAnswers();
    EXPECT_EQ(services->nameOnService(), "ada");
    EXPECT_EQ(topName(*services), "ada");

    ASSERT_EQ(service_->stop(), 0);
    services->setPlayerName("BEA 2");
    services->deliverAnswers();
    EXPECT_EQ(services->playerName(), "BEA 2") << "kept on this machine";
    EXPECT_EQ(services->nameOnService(), "ada");
  }
  startService(port);
  auto services = newServices();
  services->initialise(services->defaultConfiguration());
  services->activate();
  services->authenticate(nullptr);
  services->deliverAnswers();
  EXPECT_EQ(services->nameOnService(), "BEA 2");
  EXPECT_EQ(topName(*services), "BEA 2");
}

TEST_F(HttpGameServicesTest, RefusesAnUnusableAddress) {
  startService();
  LocalGameServicesOptions local;
  local.dataDir = dir_.path();
  EXPECT_THROW(HttpGameServices(HttpGameServicesOptions{"board.example:80", kBoard, local}), std::invalid_argument);
}


// The page a verifying service gives: the top counts none of the player's scores while their
// games wait to be replayed; beside it the latest of them, newest first, each as it stands (a
// score with no game refused with the service's reason), as many as the view lists.
TEST_F(HttpGameServicesTest, APageTellsOfThePlayersScoresTheTopDoesNotCountYet) {
  startService(0, {testkit::BoardServer::kVerified, "--verifiers", "0"});  // nothing replays here
  auto services = newServices();
  std::string game;
  services->setRecordingSource([&] { return game; });
  services->initialise(services->defaultConfiguration());
  services->activate();
  services->authenticate(nullptr);
  services->deliverAnswers();
  for (const int score : {10, 20, 30, 40}) {
    game = "the game of " + std::to_string(score);
    EXPECT_EQ(report(*services, score), true) << score;
  }
  game.clear();
  EXPECT_EQ(report(*services, 60), true) << "received, though refused";
  services->showLeaderboard();
  services->deliverAnswers();
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_FALSE(pages_[0].offline);
  EXPECT_TRUE(pages_[0].top.empty()) << "unverified scores in the top";
  std::vector<std::string> recent;
  for (const LeaderboardPost& p : pages_[0].recent)
    recent.push_back(std::to_string(p.score) + " " + std::to_string(static_cast<int>(p.state)) + " " + p.reason);
  EXPECT_EQ(recent, (std::vector<std::string>{"60 2 no recording came with the score", "40 1 ", "30 1 ", "20 1 "}));
  EXPECT_EQ(pages_[0].recent.size(), HttpGameServices::kRecentShown);
}

}  // namespace
}  // namespace kip
