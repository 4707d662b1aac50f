// Trusted scores against a real kip-board with each store: a post carries its game's recording,
// is pending at once, and goes on the board only when kip-verify's replay of the game reaches its
// score. Forgeries are refused with their reasons, and no unverified score is ever on the board.
// With Redis, worker processes take the jobs from the shared stream; one killed mid-job leaves its
// job to another, and every post is verified exactly once.
#include <hiredis/hiredis.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "server/board/Recordings.h"
#include "tests/board/BoardFixture.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;

struct Game {
  std::string recording;
  std::int64_t score = 0;  // the score the game ends with
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A game of real play: the autoplay on Stage1, recorded by kip, and the score it ends with.
Game playAGame(const std::filesystem::path& dir, int seed, int seconds) {
  const auto base = dir / ("game-" + std::to_string(seed));
  const std::string command = std::string(KIP_BINARY) + " --scene Stage1 --autoplay --headless --seed " +
                              std::to_string(seed) + " --seconds " + std::to_string(seconds) + " --record " +
                              base.string() + ".rec --trace " + base.string() + ".trace --data " + base.string() +
                              ".data >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Game g;
  g.recording = slurp(base.string() + ".rec");
  std::istringstream lines(slurp(base.string() + ".trace"));
  for (std::string line; std::getline(lines, line);) {
    const auto j = json::parse(line, nullptr, false);
    if (j.is_object() && j["ev"] == "flag" && j["name"] == "UI_TextManager.presScre") g.score = j["value"].get<std::int64_t>();
  }
  return g;
}

// The recording's end line made to match again (the format's own hash, FNV-1a 64), as someone who
// knows the format would after an edit.
std::string reseal(std::string text) {
  text.erase(text.rfind("\nend ") + 1);
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::size_t frames = 0;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string t, verb, n;
    w >> t >> verb >> n;
    if (verb == "frame") frames += 1;
    if (verb == "frames") frames += std::stoul(n);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return text + "end " + std::to_string(frames) + " " + hex + "\n";
}

Reply postGame(httplib::Client& client, const Player& player, std::int64_t score, const std::string& recording) {
  return call(client, "POST", std::string("/v1/boards/") + kBoard + "/scores",
              json{{"player", player.id}, {"score", score}, {"recording", packRecording(recording)}}.dump(),
              {{"Authorization", "Bearer " + player.token}});
}

std::set<std::int64_t> playersOnTop(httplib::Client& client) {
  std::set<std::int64_t> players;
  for (const json& e : call(client, "GET", std::string("/v1/boards/") + kBoard + "/top?n=100").body["entries"])
    players.insert(e["player"].get<std::int64_t>());
  return players;
}

// The post once a verifier has given its verdict (or as it stands at the deadline).
json settled(httplib::Client& client, std::int64_t post, std::chrono::seconds within = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  json body;
  do {
    body = call(client, "GET", "/v1/posts/" + std::to_string(post)).body;
    if (body.value("status", "") != "pending") return body;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return body;
}

class TrustedPosts : public BoardTest {};

TEST_P(TrustedPosts, ARealGameVerifiesAndEveryForgeryIsRefusedWithItsReason) {
  start({testkit::BoardServer::kVerified, "--rate", "1000", "--burst", "1000"});
  const Game real = playAGame(store_->dir().path(), 3, 20);
  const Game other = playAGame(store_->dir().path(), 7, 20);
  ASSERT_GT(real.score, 0);
  ASSERT_GT(other.score, 0);
  const Player ada = signIn(client(), "Ada"), bob = signIn(client(), "Bob");

  struct Case {
    const char* name;
    const Player& player;
    std::int64_t score;
    std::string recording;  // "" for a post without one
    const char* status;     // at once
    const char* finally;
    const char* says;
  };
  std::string version = other.recording;
  version.replace(version.find("version "), std::string("version ").size() + std::string(KIP_VERSION).size(),
                  "version 0.0.1");
  std::string edited = other.recording;
  edited.replace(edited.find(" release ") + 9, 1, "1");
  const Case cases[] = {
      {"a real game", ada, real.score, real.recording, "pending", "verified", ""},
      {"a forged score", bob, other.score + 1000, other.recording, "pending", "refused", "ends with the score"},
      {"an edited recording", bob, other.score, edited, "pending", "refused", "edited"},
      {"another version", bob, other.score, reseal(version), "pending", "refused", "update the game"},
      {"a replayed post", bob, real.score, real.recording, "refused", "refused", "posted before"},
  };
  for (const Case& c : cases) {
    const Reply r = c.recording.empty() ? post(client(), c.player, c.score) : postGame(client(), c.player, c.score, c.recording);
    ASSERT_EQ(r.status, 202) << c.name << ": " << r.body.dump();
    EXPECT_EQ(r.body["status"], c.status) << c.name;
    // Pending or refused, it is on no board.
    EXPECT_FALSE(c.player.id == bob.id && playersOnTop(client()).count(bob.id)) << c.name;
    const json done = settled(client(), r.body["post"].get<std::int64_t>());
    EXPECT_EQ(done["status"], c.finally) << c.name << ": " << done.dump();
    EXPECT_NE(done.value("reason", "").find(c.says), std::string::npos) << c.name << ": " << done.dump();
  }
  const Reply none = post(client(), bob, 5);
  ASSERT_EQ(none.status, 202);
  EXPECT_EQ(none.body["status"], "refused");
  EXPECT_NE(none.body.value("reason", "").find("no recording"), std::string::npos) << none.body.dump();

  // The board: Ada's verified score, nothing of Bob's.
  const json top = call(client(), "GET", std::string("/v1/boards/") + kBoard + "/top").body["entries"];
  ASSERT_EQ(top.size(), 1u) << top.dump();
  EXPECT_EQ(top[0]["player"], ada.id);
  EXPECT_EQ(top[0]["score"], real.score);
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(bob.id)).status, 404);
  // Bob's own view: every post, newest first, refused with its reason.
  const json bobs = call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(bob.id) +
                                              "/posts").body["posts"];
  ASSERT_EQ(bobs.size(), 5u) << bobs.dump();
  for (const json& p : bobs) {
    EXPECT_EQ(p["status"], "refused") << p.dump();
    EXPECT_FALSE(p.value("reason", "").empty()) << p.dump();
  }
  EXPECT_NE(bobs[0]["reason"].get<std::string>().find("no recording"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, TrustedPosts, testing::Values(Backend::Sqlite, Backend::Redis), backendName);

// A worker process of kip-board: verifies jobs from the shared Redis store, and says which.
struct Worker {
  std::unique_ptr<testkit::ChildProcess> process;
  std::set<std::int64_t> finished;  // posts it gave the verdict on
  void readAll(std::chrono::milliseconds wait) {
    while (auto line = process->readLine(wait)) {
      std::istringstream w(*line);
      std::string word, outcome;
      std::int64_t post = 0;
      if (w >> word >> post >> outcome && word == "post") finished.insert(post);
    }
  }
};

std::unique_ptr<testkit::ChildProcess> startWorker(const std::string& redisUrl) {
  auto p = std::make_unique<testkit::ChildProcess>(
      testkit::BoardServer::executable(),
      std::vector<std::string>{"--worker", "--store", redisUrl, "--verifiers", "1", "--stale", "1"}, true);
  const auto line = p->readLine(10s);
  if (!line || line->find("verifying") == std::string::npos) throw std::runtime_error("the worker did not start");
  return p;
}

TEST(TrustedPostsAtScale, WorkersShareTheJobsAndOneKilledMidJobLosesNothing) {
  if (!testkit::RedisServer::executable()) GTEST_SKIP() << "redis-server is not installed";
  StoreUnderTest store(Backend::Redis);
  // The service only takes posts: the workers verify them.
  std::vector<std::string> args = store.arguments();
  args.insert(args.end(), {testkit::BoardServer::kVerified, "--verifiers", "0", "--rate", "1000", "--burst", "1000"});
  testkit::BoardServer service(args);
  httplib::Client client("127.0.0.1", service.port());
  constexpr int kGames = 6;
  std::vector<Game> games;
  for (int seed = 1; seed <= kGames; ++seed) games.push_back(playAGame(store.dir().path(), seed, 40));

  std::array<Worker, 3> workers;
  for (Worker& w : workers) w.process = startWorker(store.redis()->url());
  std::vector<std::int64_t> posts;
  std::vector<Player> players;
  for (int i = 0; i < kGames; ++i) {
    players.push_back(signIn(client, "P" + std::to_string(i)));
    const Reply r = postGame(client, players.back(), games[static_cast<std::size_t>(i)].score,
                             games[static_cast<std::size_t>(i)].recording);
    ASSERT_EQ(r.status, 202) << r.body.dump();
    posts.push_back(r.body["post"].get<std::int64_t>());
  }
  // The first worker dies while it replays: once the stream's pending entries show every worker
  // holding a job (a replay of 40 s of play takes long enough to see it).
  redisContext* redis = redisConnect("127.0.0.1", store.redis()->port());
  ASSERT_TRUE(redis && !redis->err);
  std::size_t holding = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       holding < workers.size() && std::chrono::steady_clock::now() < deadline;) {
    auto* summary = static_cast<redisReply*>(redisCommand(redis, "XPENDING kip:verify verifiers"));
    holding = summary && summary->type == REDIS_REPLY_ARRAY && summary->elements == 4 &&
                      summary->element[3]->type == REDIS_REPLY_ARRAY
                  ? summary->element[3]->elements
                  : 0;
    if (summary) freeReplyObject(summary);
    if (holding < workers.size()) std::this_thread::sleep_for(5ms);
  }
  redisFree(redis);
  ASSERT_EQ(holding, workers.size()) << "every worker holds a job";
  workers[0].process->signal(SIGKILL);
  workers[0].process->wait();
  workers[0].readAll(10ms);

  for (std::size_t i = 0; i < posts.size(); ++i) {
    const json done = settled(client, posts[i], 60s);
    EXPECT_EQ(done["status"], "verified") << "post " << posts[i] << ": " << done.dump();
  }
  // Each post finished once, by one worker, though the dead worker's job was done again.
  std::this_thread::sleep_for(200ms);
  std::multiset<std::int64_t> finishes;
  for (std::size_t k = 0; k < workers.size(); ++k) {
    if (k > 0) workers[k].readAll(200ms);
    finishes.insert(workers[k].finished.begin(), workers[k].finished.end());
  }
  for (const std::int64_t p : posts) EXPECT_EQ(finishes.count(p), 1u) << "post " << p;
  EXPECT_EQ(finishes.size(), posts.size());
  EXPECT_FALSE(workers[1].finished.empty() && workers[2].finished.empty());
  // And the board holds each game's score once.
  const json top = call(client, "GET", std::string("/v1/boards/") + kBoard + "/top?n=100").body["entries"];
  EXPECT_EQ(top.size(), static_cast<std::size_t>(kGames)) << top.dump();
  for (Worker& w : workers) w.process->signal(SIGTERM);
}

}  // namespace
}  // namespace kip::board::test
