// The game's client of kip-board against a real service on loopback: live, stopped, and back.
#include "platform/boardclient/BoardClient.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/testkit/Servers.h"

namespace kip {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kBoard = "KipWorldRanking001";

// Polls as a frame loop would until the condition holds; false after 10 s.
bool pollUntil(BoardClient& client, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    client.poll();
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Posts and polls until the answer: what the callback was given, nothing after 10 s.
std::optional<bool> postAndAnswer(BoardClient& client, const std::string& board, std::int64_t score) {
  std::optional<bool> posted;
  client.postScore(board, score, [&](bool ok) { posted = ok; });
  pollUntil(client, [&] { return posted.has_value(); });
  return posted;
}

class BoardClientTest : public testing::Test {
 protected:
  void startService(int port = 0) {
    service_ = std::make_unique<testkit::BoardServer>(
        std::vector<std::string>{"--db", (dir_.path() / "board.sqlite").string()}, port);
  }
  std::unique_ptr<BoardClient> newClient(bool lockstep = false) {
    return std::make_unique<BoardClient>(BoardClient::Settings{
        service_->url(), dir_.path() / "outbox.sqlite", std::chrono::milliseconds(100), 2s, lockstep});
  }
  // What the service itself says of the player's score, read past the client.
  std::optional<std::int64_t> scoreOnService(std::int64_t player) {
    httplib::Client direct("127.0.0.1", service_->port());
    const auto result = direct.Get(("/v1/boards/" + std::string(kBoard) + "/players/" + std::to_string(player)).c_str());
    if (!result || result->status != 200) return std::nullopt;
    return json::parse(result->body)["score"].get<std::int64_t>();
  }
  // Signs in, and checks that it worked.
  void signIn(BoardClient& client) {
    std::optional<bool> signedIn;
    client.signIn("Kip", [&](bool ok) { signedIn = ok; });
    ASSERT_TRUE(pollUntil(client, [&] { return signedIn.has_value(); }));
    ASSERT_TRUE(*signedIn);
    ASSERT_TRUE(client.signedIn());
  }

  // The name the service shows for the player on the board, read past the client.
  std::string nameOnService(std::int64_t player) {
    httplib::Client direct("127.0.0.1", service_->port());
    const auto result = direct.Get(("/v1/boards/" + std::string(kBoard) + "/players/" + std::to_string(player)).c_str());
    if (!result || result->status != 200) return "(no standing)";
    return json::parse(result->body)["name"].get<std::string>();
  }

  testkit::TempDir dir_;
  std::unique_ptr<testkit::BoardServer> service_;
};

// Lockstep, as in headless runs: each poll() brings the answers to everything asked before it.
std::optional<bool> renameAndAnswer(BoardClient& client, const std::string& name) {
  std::optional<bool> renamed;
  client.rename(name, [&](bool ok) { renamed = ok; });
  client.poll();
  return renamed;
}
std::optional<bool> signInAndAnswer(BoardClient& client, const std::string& name) {
  std::optional<bool> signedIn;
  client.signIn(name, [&](bool ok) { signedIn = ok; });
  client.poll();
  return signedIn;
}

// A rename reaches the service; one it could not take is settled by the next sign-in, also in a
// later run; a service that forgot the player gets a new sign-in under the name.
TEST_F(BoardClientTest, RenamesThePlayerAndSettlesAMissedRenameAtTheNextSignIn) {
  startService();
  const int port = service_->port();
  std::int64_t player = 0;
  {
    auto client = newClient(/*lockstep=*/true);
    EXPECT_EQ(renameAndAnswer(*client, "Early"), false) << "nobody to rename before a sign-in";
    ASSERT_EQ(signInAndAnswer(*client, "Player"), true);
    player = client->playerId();
    EXPECT_EQ(client->nameOnService(), "Player");
    EXPECT_EQ(postAndAnswer(*client, kBoard, 50), true);
    EXPECT_EQ(nameOnService(player), "Player");

    EXPECT_EQ(renameAndAnswer(*client, "ADA"), true);
    EXPECT_EQ(client->nameOnService(), "ADA");
    EXPECT_EQ(nameOnService(player), "ADA");
    EXPECT_EQ(renameAndAnswer(*client, "ADA"), true) << "the name it already has";

    // Out of reach: refused for now, and the client still knows what the service shows.
    ASSERT_EQ(service_->stop(), 0);
    EXPECT_EQ(renameAndAnswer(*client, "BEA"), false);
    EXPECT_EQ(client->nameOnService(), "ADA");
    EXPECT_FALSE(client->online());
  }
  // A later run signs in under the name kept meanwhile: the same player, renamed.
  startService(port);
  EXPECT_EQ(nameOnService(player), "ADA");
  {
    auto client = newClient(true);
    ASSERT_EQ(signInAndAnswer(*client, "BEA"), true);
    EXPECT_EQ(client->playerId(), player);
    EXPECT_EQ(client->nameOnService(), "BEA");
    EXPECT_EQ(nameOnService(player), "BEA");
    // Signing in again under the same name asks nothing more, and changes nothing.
    ASSERT_EQ(signInAndAnswer(*client, "BEA"), true);
    EXPECT_EQ(postAndAnswer(*client, kBoard, 60), true);
  }
  // A service with a fresh store on the same address does not know the kept token: the sign-in
  // starts over under the name, and scores reach it again.
  ASSERT_EQ(service_->stop(), 0);
  service_ = std::make_unique<testkit::BoardServer>(
      std::vector<std::string>{"--db", (dir_.path() / "fresh.sqlite").string()}, port);
  httplib::Client direct("127.0.0.1", port);
  ASSERT_EQ(direct.Post("/v1/players", json{{"name", "Someone"}}.dump(), "application/json")->status, 201);
  auto client = newClient(true);
  ASSERT_EQ(signInAndAnswer(*client, "CY"), true);
  EXPECT_NE(client->playerId(), 1) << "the fresh store's player 1 is someone else";
  EXPECT_EQ(client->nameOnService(), "CY");
  EXPECT_EQ(postAndAnswer(*client, kBoard, 70), true);
  EXPECT_EQ(nameOnService(client->playerId()), "CY");
  EXPECT_EQ(nameOnService(1), "(no standing)");

  // The same met by a rename: refused, and signed out, so that the next sign-in starts over.
  ASSERT_EQ(service_->stop(), 0);
  service_ = std::make_unique<testkit::BoardServer>(
      std::vector<std::string>{"--db", (dir_.path() / "fresher.sqlite").string()}, port);
  EXPECT_EQ(renameAndAnswer(*client, "DEE"), false);
  EXPECT_FALSE(client->signedIn());
  ASSERT_EQ(signInAndAnswer(*client, "DEE"), true);
  EXPECT_EQ(postAndAnswer(*client, kBoard, 80), true);
  EXPECT_EQ(nameOnService(client->playerId()), "DEE");
}

TEST_F(BoardClientTest, SignsInPostsAndReadsTheBoardOfALiveService) {
  startService();
  auto client = newClient();
  EXPECT_FALSE(client->signedIn());
  signIn(*client);

  std::optional<bool> posted;
  client->postScore(kBoard, 120, [&](bool ok) { posted = ok; });
  // The answer waits for poll(), even once the service has the score.
  std::optional<std::int64_t> onService;
  for (int i = 0; i < 1000 && !onService; ++i) {
    std::this_thread::sleep_for(5ms);
    onService = scoreOnService(1);
  }
  EXPECT_EQ(onService, 120);
  EXPECT_FALSE(posted.has_value());
  ASSERT_TRUE(pollUntil(*client, [&] { return posted.has_value(); }));
  EXPECT_TRUE(*posted);
  EXPECT_TRUE(client->online());
  EXPECT_EQ(client->waiting(), 0u);

  std::optional<std::vector<BoardEntry>> top;
  client->fetchTop(kBoard, 10, [&](bool online, const BoardTop& board) {
    EXPECT_TRUE(online);
    top = board.entries;
  });
  ASSERT_TRUE(pollUntil(*client, [&] { return top.has_value(); }));
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].name, "Kip");
  EXPECT_EQ((*top)[0].score, 120);
  EXPECT_EQ((*top)[0].rank, 1);

  // Two better players: with a top of one, the player's own line comes separately.
  httplib::Client direct("127.0.0.1", service_->port());
  for (const auto& [name, score] : {std::pair{"Ada", 500}, std::pair{"Bob", 300}}) {
    const json player = json::parse(direct.Post("/v1/players", json{{"name", name}}.dump(), "application/json")->body);
    ASSERT_EQ(direct.Post(("/v1/boards/" + std::string(kBoard) + "/scores").c_str(),
                          {{"Authorization", "Bearer " + player["token"].get<std::string>()}},
                          json{{"player", player["player"]}, {"score", score}}.dump(), "application/json")->status,
              200);
  }
  std::optional<BoardTop> page;
  client->fetchTop(kBoard, 1, [&](bool, const BoardTop& board) { page = board; });
  ASSERT_TRUE(pollUntil(*client, [&] { return page.has_value(); }));
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].name, "Ada");
  ASSERT_TRUE(page->own.has_value());
  EXPECT_EQ(page->own->name, "Kip");
  EXPECT_EQ(page->own->rank, 3);
  EXPECT_EQ(page->own->player, client->playerId());
}

TEST_F(BoardClientTest, WithoutSignInAScoreIsNotKept) {
  startService();
  auto client = newClient();
  std::optional<bool> posted;
  client->postScore(kBoard, 50, [&](bool ok) { posted = ok; });
  EXPECT_FALSE(posted.has_value());  // answered at the fixed point, not inside the call
  ASSERT_TRUE(pollUntil(*client, [&] { return posted.has_value(); }));
  EXPECT_FALSE(*posted);
  EXPECT_EQ(client->waiting(), 0u);
}

TEST_F(BoardClientTest, AStoppedServiceLeavesScoresInTheOutboxUntilItIsBack) {
  startService();
  const int port = service_->port();
  auto client = newClient();
  signIn(*client);
  ASSERT_EQ(service_->stop(), 0);

  std::optional<bool> posted, postedLower;
  const auto before = std::chrono::steady_clock::now();
  client->postScore(kBoard, 300, [&](bool ok) { posted = ok; });
  client->postScore(kBoard, 250, [&](bool ok) { postedLower = ok; });
  EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);  // no waiting for the network
  ASSERT_TRUE(pollUntil(*client, [&] { return postedLower.has_value(); }));
  EXPECT_EQ(posted, false);
  EXPECT_EQ(postedLower, false);
  EXPECT_FALSE(client->online());
  EXPECT_EQ(client->waiting(), 2u);

  std::optional<bool> topOnline;
  client->fetchTop(kBoard, 10, [&](bool online, const BoardTop& board) {
    topOnline = online;
    EXPECT_TRUE(board.entries.empty() && !board.own);
  });
  ASSERT_TRUE(pollUntil(*client, [&] { return topOnline.has_value(); }));
  EXPECT_FALSE(*topOnline);

  startService(port);
  ASSERT_TRUE(pollUntil(*client, [&] { return client->waiting() == 0; }));
  EXPECT_TRUE(client->online());
  EXPECT_EQ(scoreOnService(1), 300);
}

// A score and its game wait together: with the service stopped both stay in the outbox (also
// across a new client, as across a new run of the game), and once it is back each post reaches a
// verifying service with its own recording, each its own post, none refused for want of one.
TEST_F(BoardClientTest, AScoreAndItsRecordingWaitInTheOutboxTogetherUntilTheServiceHasBoth) {
  const auto verifying = [this](int port) {
    service_ = std::make_unique<testkit::BoardServer>(
        std::vector<std::string>{"--db", (dir_.path() / "board.sqlite").string(), testkit::BoardServer::kVerified,
                                 "--verifiers", "0", "--rate", "100", "--burst", "100"},
        port);
  };
  verifying(0);
  const int port = service_->port();
  {
    auto client = newClient();
    signIn(*client);
    ASSERT_EQ(service_->stop(), 0);
    std::optional<bool> first, second;
    client->postScore(kBoard, 300, [&](bool ok) { first = ok; }, "recording 2\n# the first game\n");
    client->postScore(kBoard, 250, [&](bool ok) { second = ok; }, "recording 2\n# the second game\n");
    ASSERT_TRUE(pollUntil(*client, [&] { return second.has_value(); }));
    EXPECT_EQ(first, false);
    EXPECT_EQ(client->waiting(), 2u) << "a score with its game is never folded into a higher one";
  }
  verifying(port);
  auto client = newClient();
  ASSERT_TRUE(pollUntil(*client, [&] {
    client->fetchTop(kBoard, 1, nullptr);  // any request flushes the outbox
    return client->waiting() == 0;
  }));
  httplib::Client direct("127.0.0.1", service_->port());
  const auto posts = direct.Get(("/v1/boards/" + std::string(kBoard) + "/players/1/posts").c_str());
  ASSERT_TRUE(posts && posts->status == 200);
  const json list = json::parse(posts->body)["posts"];
  ASSERT_EQ(list.size(), 2u) << list.dump();
  // Newest first; both pending, for a verifier to replay (none ran here).
  EXPECT_EQ(list[0]["score"], 250);
  EXPECT_EQ(list[1]["score"], 300);
  for (const json& p : list) EXPECT_EQ(p["status"], "pending") << p.dump();
  EXPECT_FALSE(scoreOnService(1)) << "no unverified score on the board";
}

TEST_F(BoardClientTest, TheOutboxAndTheIdentityOutliveTheGame) {
  startService();
  const int port = service_->port();
  {
    auto client = newClient();
    signIn(*client);
    ASSERT_EQ(service_->stop(), 0);
    EXPECT_EQ(postAndAnswer(*client, kBoard, 777), false);
    EXPECT_EQ(client->waiting(), 1u);
  }  // the game closes with the score unsent

  startService(port);
  auto client = newClient();
  EXPECT_EQ(client->waiting(), 1u);
  // Sent by the next run without a new sign-in, under the same player.
  ASSERT_TRUE(pollUntil(*client, [&] { return client->waiting() == 0; }));
  EXPECT_EQ(scoreOnService(1), 777);
  signIn(*client);
  EXPECT_EQ(postAndAnswer(*client, kBoard, 900), true);
  EXPECT_EQ(scoreOnService(1), 900);
  EXPECT_EQ(scoreOnService(2), std::nullopt);  // no second player was made
}

TEST_F(BoardClientTest, AScoreTheServiceRefusesLeavesTheOutbox) {
  startService();
  auto client = newClient();
  signIn(*client);
  EXPECT_EQ(postAndAnswer(*client, "noSuchBoard0000001", 10), false);
  EXPECT_TRUE(client->online());
  EXPECT_EQ(client->waiting(), 0u);
}

// Answers come in the order of the requests, whatever each one waits for, online and offline.
TEST_F(BoardClientTest, AnswersComeInTheOrderOfTheRequests) {
  startService();
  auto client = newClient();
  std::vector<std::string> order;
  const auto ask = [&] {
    client->postScore(kBoard, 10, [&](bool ok) { order.push_back(ok ? "post 10" : "post 10 waits"); });
    client->fetchTop(kBoard, 5, [&](bool online, const BoardTop&) { order.push_back(online ? "top" : "top offline"); });
    client->postScore(kBoard, 20, [&](bool ok) { order.push_back(ok ? "post 20" : "post 20 waits"); });
    client->answerInOrder([&] { order.push_back("plain"); });
  };
  client->signIn("Kip", [&](bool ok) { order.push_back(ok ? "sign-in" : "no sign-in"); });
  ask();  // made before the sign-in is answered: the posts find nobody signed in
  ASSERT_TRUE(pollUntil(*client, [&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<std::string>{"sign-in", "post 10 waits", "top", "post 20 waits", "plain"}));

  order.clear();
  ask();
  ASSERT_TRUE(pollUntil(*client, [&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"post 10", "top", "post 20", "plain"}));

  order.clear();
  ASSERT_EQ(service_->stop(), 0);
  ask();
  ASSERT_TRUE(pollUntil(*client, [&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"post 10 waits", "top offline", "post 20 waits", "plain"}));
}

// Headless runs: one poll() delivers every answer owed, so the frame a callback runs in does not
// depend on the network's speed.
TEST_F(BoardClientTest, InLockstepOnePollDeliversEveryAnswerOwed) {
  startService();
  auto client = newClient(/*lockstep=*/true);
  std::optional<bool> signedIn, posted;
  client->signIn("Kip", [&](bool ok) { signedIn = ok; });
  client->poll();
  EXPECT_EQ(signedIn, true);
  client->postScore(kBoard, 42, [&](bool ok) { posted = ok; });
  client->poll();
  EXPECT_EQ(posted, true);
  EXPECT_EQ(scoreOnService(1), 42);

  ASSERT_EQ(service_->stop(), 0);
  posted.reset();
  std::optional<bool> topOnline;
  client->postScore(kBoard, 43, [&](bool ok) { posted = ok; });
  client->fetchTop(kBoard, 3, [&](bool online, const BoardTop&) { topOnline = online; });
  client->poll();
  EXPECT_EQ(posted, false);
  EXPECT_EQ(topOnline, false);
  EXPECT_EQ(client->waiting(), 1u);
}

// The service's store was replaced and no longer knows the player: the score is refused, and the
// next run signs in afresh instead of keeping an identity that can never post.
// Scores posted as the game closes are not lost with the worker's queue: the next run sends them.
TEST_F(BoardClientTest, ScoresPostedAsTheGameClosesReachTheOutbox) {
  startService();
  const int port = service_->port();
  {
    auto client = newClient();
    signIn(*client);
    ASSERT_EQ(service_->stop(), 0);
    client->fetchTop(kBoard, 10, {});  // ahead of the posts, and slow to fail: nothing answers
    for (int score = 1; score <= 20; ++score) client->postScore(kBoard, score * 10, {});
  }  // closed at once, without a poll
  startService(port);
  auto client = newClient();
  ASSERT_TRUE(pollUntil(*client, [&] { return client->waiting() == 0; }));
  EXPECT_EQ(scoreOnService(1), 200);
}

TEST_F(BoardClientTest, AnIdentityTheServiceNoLongerKnowsIsDropped) {
  startService();
  const int port = service_->port();
  {
    auto client = newClient();
    signIn(*client);
    EXPECT_EQ(postAndAnswer(*client, kBoard, 5), true);
    ASSERT_EQ(service_->stop(), 0);
    std::filesystem::remove(dir_.path() / "board.sqlite");
    startService(port);
    EXPECT_EQ(postAndAnswer(*client, kBoard, 6), false);
    EXPECT_EQ(client->waiting(), 0u);
  }
  // In the new store player 1 is whoever signs in first: here, someone else.
  httplib::Client direct("127.0.0.1", port);
  ASSERT_EQ(direct.Post("/v1/players", R"({"name":"Other"})", "application/json")->status, 201);
  auto client = newClient();
  signIn(*client);
  EXPECT_EQ(postAndAnswer(*client, kBoard, 7), true);
  EXPECT_EQ(scoreOnService(2), 7);
}

TEST_F(BoardClientTest, RefusesAUrlItCannotUse) {
  for (const char* url : {"", "ftp://127.0.0.1:1", "http://", "http://127.0.0.1:1/path", "127.0.0.1:8270"}) {
    EXPECT_THROW(BoardClient(BoardClient::Settings{url, dir_.path() / "outbox.sqlite", 100ms, 1s, false}),
                 std::invalid_argument)
        << url;
  }
}

}  // namespace
}  // namespace kip
