// Several kip-board processes on one Redis, and kip-board killed in the middle of a load.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "tests/board/BoardFixture.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;

TEST(SharedRedis, SeveralServicesGiveTheSameExactRanks) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  StoreUnderTest store(Backend::Redis);
  std::vector<std::unique_ptr<testkit::BoardServer>> services;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> arguments = store.arguments();
    arguments.insert(arguments.end(), {"--rate", "1000", "--burst", "1000"});
    services.push_back(std::make_unique<testkit::BoardServer>(arguments));
  }
  const auto clientOf = [&](std::size_t i) {
    return std::make_unique<httplib::Client>("127.0.0.1", services[i % services.size()]->port());
  };

  // 30 players, signed in round the services; each posts 6 scores through all three at once.
  constexpr int kPlayers = 30, kPosts = 6;
  std::vector<Player> players;
  for (int i = 0; i < kPlayers; ++i) players.push_back(signIn(*clientOf(i), "P" + std::to_string(i)));
  std::mt19937 random(7);
  std::vector<std::vector<std::int64_t>> planned(kPlayers);
  std::map<std::int64_t, std::int64_t> best;  // player id -> best score
  for (int p = 0; p < kPlayers; ++p) {
    for (int k = 0; k < kPosts; ++k) {
      const std::int64_t score = std::uniform_int_distribution<int>(0, 25)(random);  // many ties
      planned[p].push_back(score);
      best[players[p].id] = std::max(best[players[p].id], score);
    }
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (std::size_t s = 0; s < services.size(); ++s) {
    threads.emplace_back([&, s] {
      auto client = clientOf(s);
      for (int p = 0; p < kPlayers; ++p) {
        for (int k = static_cast<int>(s); k < kPosts; k += static_cast<int>(services.size())) {
          if (post(*client, players[p], planned[p][k]).status != 200) ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(failures, 0);

  const auto expectedRank = [&](std::int64_t score) {
    return 1 + std::count_if(best.begin(), best.end(), [&](const auto& e) { return e.second > score; });
  };
  json firstTop;
  for (std::size_t s = 0; s < services.size(); ++s) {
    auto client = clientOf(s);
    const json top = call(*client, "GET", std::string("/v1/boards/") + kBoard + "/top?n=100").body["entries"];
    ASSERT_EQ(top.size(), static_cast<std::size_t>(kPlayers));
    for (const auto& e : top) {
      const std::int64_t id = e["player"];
      EXPECT_EQ(e["score"], best[id]);
      EXPECT_EQ(e["rank"], expectedRank(best[id]));
    }
    if (s == 0) firstTop = top;
    else EXPECT_EQ(top, firstTop) << "service " << s;
    for (const Player& player : players) {
      const json standing =
          call(*client, "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(player.id)).body;
      EXPECT_EQ(standing["score"], best[player.id]);
      EXPECT_EQ(standing["rank"], expectedRank(best[player.id]));
    }
  }
}

// A player's post allowance is one, kept in Redis, however many processes the posts go through.
TEST(SharedRedis, SeveralServicesShareOnePostAllowance) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  StoreUnderTest store(Backend::Redis);
  std::vector<std::string> arguments = store.arguments();
  arguments.insert(arguments.end(), {"--rate", "0.5", "--burst", "3"});
  testkit::BoardServer first(arguments), second(arguments);
  httplib::Client toFirst("127.0.0.1", first.port()), toSecond("127.0.0.1", second.port());
  const Player ada = signIn(toFirst, "Ada"), bob = signIn(toSecond, "Bob");
  EXPECT_EQ(post(toFirst, ada, 1).status, 200);
  EXPECT_EQ(post(toSecond, ada, 2).status, 200);
  EXPECT_EQ(post(toFirst, ada, 3).status, 200);
  EXPECT_EQ(post(toSecond, ada, 4).status, 429);
  EXPECT_EQ(post(toFirst, ada, 5).status, 429);
  EXPECT_EQ(post(toSecond, bob, 9).status, 200);
  EXPECT_EQ(call(toSecond, "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(ada.id)).body["score"], 3);
}

// Redis going away costs answers, not the service: posts get a 503 with a JSON error, and once
// Redis is back (from its append-only file) the service reconnects and nothing is lost.
TEST(SharedRedis, ServesAgainWhenRedisIsBack) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  auto redis = std::make_unique<testkit::RedisServer>(dir.path());
  const int redisPort = redis->port();
  testkit::BoardServer service({"--store", redis->url()});
  httplib::Client client("127.0.0.1", service.port());
  const Player ada = signIn(client, "Ada");
  ASSERT_EQ(post(client, ada, 100).status, 200);

  redis->process().signal(SIGKILL);
  redis->process().wait();
  const Reply down = post(client, ada, 200);
  EXPECT_EQ(down.status, 503);
  EXPECT_TRUE(down.body.contains("error"));
  EXPECT_EQ(call(client, "GET", std::string("/v1/boards/") + kBoard + "/top").status, 503);

  redis = std::make_unique<testkit::RedisServer>(dir.path(), redisPort);
  const Reply back = post(client, ada, 300);
  EXPECT_EQ(back.status, 200) << back.body.dump();
  EXPECT_EQ(back.body["best"], 300);
  EXPECT_EQ(post(client, signIn(client, "Bob"), 100).body["rank"], 2);

  // Restarted between two requests: the connections the service kept are dead, and the next
  // request still succeeds.
  redis->process().signal(SIGKILL);
  redis->process().wait();
  redis = std::make_unique<testkit::RedisServer>(dir.path(), redisPort);
  EXPECT_EQ(post(client, ada, 400).status, 200);
  EXPECT_EQ(call(client, "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(ada.id)).body["score"], 400);
  EXPECT_TRUE(service.process().running());
}

class KilledUnderLoad : public BoardTest {};

// Players post rising scores as fast as they can; kip-board gets SIGKILL in the middle. After a
// restart on the same store every acknowledged score is there.
TEST_P(KilledUnderLoad, KeepsEveryAcknowledgedScore) {
  start({"--rate", "100000", "--burst", "100000"});
  constexpr int kPlayers = 16;
  constexpr std::int64_t kMaxPosts = 20000;  // per player, a bound in case the kill comes late
  std::vector<Player> players;
  for (int i = 0; i < kPlayers; ++i) players.push_back(signIn(client(), "L" + std::to_string(i)));
  std::vector<std::int64_t> acknowledged(kPlayers, -1), sent(kPlayers, -1);
  std::vector<int> refusals(kPlayers, 0);
  std::atomic<int> totalAcknowledged{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPlayers; ++p) {
    threads.emplace_back([&, p] {
      httplib::Client client("127.0.0.1", server_->port());
      client.set_read_timeout(5s);
      for (std::int64_t score = 1; score <= kMaxPosts; ++score) {
        sent[p] = score;
        const Reply reply = post(client, players[p], score);
        if (reply.status != 200) {
          refusals[p] = reply.status;  // 0: the service is gone
          return;
        }
        acknowledged[p] = score;
        ++totalAcknowledged;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (totalAcknowledged < 3000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  server_->process().signal(SIGKILL);
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(server_->process().wait(), 128 + SIGKILL);
  ASSERT_GE(totalAcknowledged, 3000);
  // Every post ended for want of an answer, none was refused.
  EXPECT_EQ(refusals, std::vector<int>(kPlayers, 0));

  server_ = std::make_unique<testkit::BoardServer>(store_->arguments());
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  for (int p = 0; p < kPlayers; ++p) {
    const Reply standing = call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(players[p].id));
    if (acknowledged[p] < 0 && standing.status == 404) continue;  // killed before its first answer
    ASSERT_EQ(standing.status, 200) << p;
    const std::int64_t kept = standing.body["score"];
    EXPECT_GE(kept, acknowledged[p]) << "player " << p << " lost an acknowledged score";
    EXPECT_LE(kept, sent[p]);
  }
  EXPECT_EQ(post(client(), players[0], kMaxPosts + 1).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, KilledUnderLoad, testing::Values(Backend::Sqlite, Backend::Redis), backendName);

}  // namespace
}  // namespace kip::board::test
