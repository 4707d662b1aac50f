// Load test of kip-board: starts the service (and a redis-server for the Redis store) on loopback,
// signs in many players, then has many connections post rising scores and read the board at once,
// bounded by a number of requests and by time. Prints throughput and latency percentiles.
//
//   kip_board_load [--store sqlite|redis|both] [--players N] [--connections N]
//                  [--requests N] [--seconds S] [--reads PERCENT]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/testkit/Servers.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr const char* kBoard = "KipWorldRanking001";

// What a run without options uses. The load ends at whichever of requests and seconds is used up
// first.
struct Settings {
  std::string store = "both";
  int players = 1000;
  int connections = 64;
  long requests = 200000;
  double seconds = 10;
  int readPercent = 20;
};

struct Player {
  std::int64_t id;
  std::string token;
  std::int64_t score = 0;
};

// One connection's results. Each thread writes only its own, so no lock is needed; they are merged
// after the threads have been joined.
struct Samples {
  std::vector<double> postMs, readMs;
  long errors = 0;
};

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    // The whole value must be a number above zero, so "10x" and "0" are both refused. The type of
    // the setting decides how it is read, which lets one lambda serve int, long and double.
    const auto number = [&](auto& out) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
      return error == std::errc() && end == value.data() + value.size() && out > 0;
    };
    bool ok = true;
    // The setting is overwritten before it is checked; that does no harm because the caller gives
    // up on false.
    if (flag == "--store") ok = (settings.store = value) == "sqlite" || value == "redis" || value == "both";
    else if (flag == "--players") ok = number(settings.players);
    else if (flag == "--connections") ok = number(settings.connections) && settings.connections <= 512;
    else if (flag == "--requests") ok = number(settings.requests) && settings.requests <= 5000000;
    else if (flag == "--seconds") ok = number(settings.seconds) && settings.seconds <= 120;
    else if (flag == "--reads") ok = number(settings.readPercent) && settings.readPercent < 100;
    else ok = false;
    if (!ok) {
      std::cerr << "kip_board_load: bad option " << flag << " '" << value << "'\n";
      return false;
    }
  }
  // argc counts the program name, so complete pairs make it odd. An even count means a last flag
  // the loop above never reached: "--players" alone gives 2.
  if (argc % 2 == 0) {
    std::cerr << "kip_board_load: option " << argv[argc - 1] << " needs a value\n";
    return false;
  }
  return true;
}

void run(const std::string& store, const Settings& settings) {
  // Declared before the Redis server and the service, so destroyed after them: neither outlives
  // the directory it was given.
  kip::testkit::TempDir dir;
  std::unique_ptr<kip::testkit::RedisServer> redis;
  // The limits are set very high so that they do not shape the figures. The threads are the
  // connections plus eight: 64 give 72.
  std::vector<std::string> arguments{"--rate", "1000000", "--burst", "1000000", "--sign-ins", "1000000",
                                     "--sign-in-burst", "1000000", "--threads",
                                     std::to_string(settings.connections + 8)};
  if (store == "redis") {
    // A missing redis-server is reported but is no failure, so with "both" the SQLite figures
    // still count and the exit status stays 0.
    if (!kip::testkit::RedisServer::executable()) {
      std::cout << "redis: skipped, redis-server is not installed\n";
      return;
    }
    redis = std::make_unique<kip::testkit::RedisServer>(dir.path());
    arguments.insert(arguments.end(), {"--store", redis->url()});
  } else {
    arguments.insert(arguments.end(), {"--db", (dir.path() / "board.sqlite").string()});
  }
  kip::testkit::BoardServer service(arguments);

  // Sign-ins are set-up, not measured.
  std::vector<Player> players;
  {
    httplib::Client client("127.0.0.1", service.port());
    for (int i = 0; i < settings.players; ++i) {
      const auto result = client.Post("/v1/players", json{{"name", "load" + std::to_string(i)}}.dump(), "application/json");
      // No answer or any status but 201 ends the whole run by an exception, which main turns into
      // exit status 1.
      if (!result || result->status != 201) throw std::runtime_error("sign-in failed during set-up");
      const json body = json::parse(result->body);
      players.push_back({body["player"], body["token"]});
    }
  }

  // Shared by all threads: each takes the old value as its ticket, so no more than the asked
  // number of requests is sent however the threads interleave.
  std::atomic<long> issued{0};
  const auto start = Clock::now();
  // The cast turns fractional seconds into the clock's own ticks. The deadline is checked only
  // between requests, so one already under way is still finished and counted.
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds));
  std::vector<Samples> samples(static_cast<std::size_t>(settings.connections));
  std::vector<std::thread> threads;
  for (int c = 0; c < settings.connections; ++c) {
    // The index is captured by value because the loop goes on changing it; the rest is by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, c] {
      Samples& mine = samples[static_cast<std::size_t>(c)];
      httplib::Client client("127.0.0.1", service.port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      // Seeded with the connection's index, so its sequence of random numbers is the same in each
      // run.
      std::mt19937 random(static_cast<unsigned>(c));
      std::uniform_int_distribution<int> percent(0, 99), points(1, 300);
      // Each connection posts for its own share of the players, so each player's scores rise.
      for (std::size_t turn = static_cast<std::size_t>(c); issued++ < settings.requests && Clock::now() < deadline;
           turn += static_cast<std::size_t>(settings.connections)) {
        Player& player = players[turn % players.size()];
        // The draw is 0 to 99, so a setting of 20 is met by 20 of 100 values.
        const bool read = percent(random) < settings.readPercent;
        const auto begin = Clock::now();
        if (!read) player.score += points(random);
        // Reads split by the parity of turn. With an even number of connections it never changes
        // within a thread: of 64, the even ones read the top list and the odd ones a player's
        // standing.
        const httplib::Result result =
            !read ? client.Post((std::string("/v1/boards/") + kBoard + "/scores").c_str(),
                                {{"Authorization", "Bearer " + player.token}},
                                json{{"player", player.id}, {"score", player.score}}.dump(), "application/json")
            : turn % 2 == 0
                ? client.Get((std::string("/v1/boards/") + kBoard + "/top?n=10").c_str())
                : client.Get((std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(player.id)).c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        // A player's standing before the first post is a 404, a correct answer.
        const bool ok = result && (result->status == 200 || (read && result->status == 404));
        // Failed requests are only counted; their times enter neither the percentiles nor the
        // rates.
        if (!ok) ++mine.errors;
        else (read ? mine.readMs : mine.postMs).push_back(ms);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Measured up to the last thread's end, not taken from the setting, so the rates hold when the
  // request limit ends the load early.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  // Percentiles of single connections cannot be averaged into one for all, so the raw times are
  // pooled first.
  Samples all;
  for (auto& s : samples) {
    all.postMs.insert(all.postMs.end(), s.postMs.begin(), s.postMs.end());
    all.readMs.insert(all.readMs.end(), s.readMs.begin(), s.readMs.end());
    all.errors += s.errors;
  }
  const double posts = static_cast<double>(all.postMs.size()), reads = static_cast<double>(all.readMs.size());
  std::printf("%-6s %d players, %d connections, %.1f s: %.0f posts/s (p50 %.2f ms, p99 %.2f ms), "
              "%.0f reads/s (p50 %.2f ms, p99 %.2f ms), %ld errors\n",
              store.c_str(), settings.players, settings.connections, elapsed, posts / elapsed,
              percentile(all.postMs, 0.50), percentile(all.postMs, 0.99), reads / elapsed,
              percentile(all.readMs, 0.50), percentile(all.readMs, 0.99), all.errors);
  std::fflush(stdout);
  service.stop();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) return 2;
  try {
    // Each test rules out only the other store, so "both" passes the two. An exception in the
    // first run skips the second.
    if (settings.store != "redis") run("sqlite", settings);
    if (settings.store != "sqlite") run("redis", settings);
  } catch (const std::exception& error) {
    std::cerr << "kip_board_load: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
