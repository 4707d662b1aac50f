// Verification throughput with Redis: posted games verified per second by 1, 2 and 4 worker
// processes (kip-board --worker) sharing one redis-server on loopback. The games are one real
// game of autoplay, posted as many times with a different date line each (so no post is a repeat
// of another), each verifying to the same score.
//
//   kip_board_verify_throughput [--games N] [--seconds S] [--workers 1,2,4]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/board/Recordings.h"
#include "server/testkit/Redated.h"
#include "server/testkit/Servers.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Reads in binary so the recording's bytes come through unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Plays and records one game, then runs a full round per worker count: fresh store, players,
// posts, timed verification. Returns 2 without redis-server and 1 when the game or a post fails.
int main(int argc, char** argv) {
  int games = 40, seconds = 60;  // at most 100: the top list the count is read from
  std::vector<int> counts{1, 2, 4};
  // Options are read in name and value pairs: a last name without a value is ignored, and an
  // unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--games") games = std::atoi(argv[i + 1]);
    else if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (a == "--workers") {
      counts.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');) counts.push_back(std::atoi(n.c_str()));
    }
  }
  if (!kip::testkit::RedisServer::executable()) {
    std::cerr << "verify_throughput: redis-server is not installed\n";
    return 2;
  }
  kip::testkit::TempDir dir;
  const auto rec = dir.path() / "game.rec";
  const std::string play = std::string(KIP_BINARY) + " --scene Stage1 --autoplay --headless --seed 4 --seconds " +
                           std::to_string(seconds) + " --record " + rec.string() + " --trace " +
                           (dir.path() / "trace").string() + " --data " + (dir.path() / "d").string();
  if (std::system(play.c_str()) != 0) return 1;
  long long score = 0;
  std::istringstream lines(slurp(dir.path() / "trace"));
  // The flag may be traced many times in a game; the last value wins, so it is the final score.
  // The non-throwing parse lets lines that are not JSON be skipped.
  for (std::string line; std::getline(lines, line);) {
    const auto j = json::parse(line, nullptr, false);
    if (j.is_object() && j["ev"] == "flag" && j["name"] == "UI_TextManager.presScre") score = j["value"].get<long long>();
  }
  const std::string game = slurp(rec);
  std::printf("%d games of %d s of play each, score %lld\n", games, seconds, score);
  for (const int workers : counts) {
    // Declared first so that it is destroyed last: the folder outlives the redis-server working in
    // it. A new one each round keeps earlier rounds' entries out of the count.
    kip::testkit::TempDir run;
    kip::testkit::RedisServer redis(run.path());
    // No verifiers here, so the posts wait for the worker processes. The high limits let one
    // client sign in and post everything in a burst.
    kip::testkit::BoardServer service({"--store", redis.url(), kip::testkit::BoardServer::kVerified, "--verifiers",
                                       "0", "--rate", "100000", "--burst", "100000", "--sign-ins", "100000",
                                       "--sign-in-burst", "100000"});
    httplib::Client client("127.0.0.1", service.port());
    std::vector<std::pair<long long, std::string>> posts;  // player and token
    for (int i = 0; i < games; ++i) {
      const auto r = client.Post("/v1/players", json{{"name", "P" + std::to_string(i)}}.dump(), "application/json");
      const auto body = json::parse(r->body);
      posts.emplace_back(body["player"].get<long long>(), body["token"].get<std::string>());
    }
    std::vector<std::string> bodies;
    // Game i belongs to player i and is dated i seconds after the first, so game 39 differs from
    // game 0 by 39 seconds.
    for (int i = 0; i < games; ++i)
      bodies.push_back(json{{"player", posts[static_cast<std::size_t>(i)].first},
                            {"score", score},
                            {"recording", kip::board::packRecording(kip::testkit::redatedRecording(game, 1767225600 + i))}}
                           .dump());
    // All posted first, then the workers start: the time is theirs alone.
    for (int i = 0; i < games; ++i) {
      const auto r = client.Post("/v1/boards/KipWorldRanking001/scores",
                                 {{"Authorization", "Bearer " + posts[static_cast<std::size_t>(i)].second}},
                                 bodies[static_cast<std::size_t>(i)], "application/json");
      // 202 means accepted but not yet verified, which is what leaves work for the workers.
      if (!r || r->status != 202) return 1;
    }
    // The clock starts before the processes do, so their start-up counts in the result.
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<kip::testkit::ChildProcess>> pool;
    for (int w = 0; w < workers; ++w)
      pool.push_back(std::make_unique<kip::testkit::ChildProcess>(
          kip::testkit::BoardServer::executable(),
          std::vector<std::string>{"--worker", "--store", redis.url(), "--verifiers", "1"}, false));
    int verified = 0;
    // The games must fit in the 100 rows asked for, or the count could not reach them and the loop
    // would last its full 600 s.
    while (verified < games && std::chrono::steady_clock::now() - began < 600s) {
      const auto r = client.Get("/v1/boards/KipWorldRanking001/top?n=100");
      // A failed request counts as 0 only until the next poll, as the total is read anew each
      // time.
      verified = r ? static_cast<int>(json::parse(r->body)["entries"].size()) : 0;
      std::this_thread::sleep_for(10ms);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // With 40 games of 60 s verified in 8 s, this gives 5.0 games/s and 5 * 60 / 60 = 5 minutes of
    // play a second.
    std::printf("%d worker%s: %d games verified in %.2f s: %.1f games/s, %.0f minutes of play verified a second\n",
                workers, workers == 1 ? "" : "s", verified, took, verified / took, verified / took * seconds / 60.0);
    // All are signalled before any is destroyed. The pool, declared last, goes before the service
    // and Redis.
    for (auto& p : pool) p->signal(SIGTERM);
    std::fflush(stdout);
  }
  return 0;
}
