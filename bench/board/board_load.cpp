// Load test of kip-board: starts the service (and a redis-server for the Redis store) on loopback,
// signs in many players, then has many connections post rising scores and read the board at once,
// bounded by a number of requests and by time. Prints throughput and latency percentiles.
//
//   kip_board_load [--store sqlite|redis|both] [--players N] [--connections N]
//                  [--requests N] [--seconds S] [--reads PERCENT] [--server PATH]
//                  [--compare-zadd yes] [--recording FILE]
//   kip_board_load --slow N [--probes N] [--server PATH]
//
// --slow N: instead of the load, N clients each dribble one header line every 2 s and never end
// their request, while a probe on a fresh connection asks for the health and posts a score,
// --probes times (default 50); prints the time each took to be answered. --server names another
// kip-board program to measure (for example an older build), the built one by default.
// --compare-zadd yes: after the Redis store's load, redis-benchmark's ZADD rate on the same
// redis-server (64 clients, 200000 requests) and the posts' rate as a share of it.
// --recording FILE: the posts are verified ones, as a game sends them: each with a copy of that
// recording of its own (another date line, so none is a repeat), zlib and base64 as posted; the
// service queues each for the verifiers and answers 202 (it replays none itself: --verifiers 0).
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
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
using Clock = std::chrono::steady_clock;
constexpr const char* kBoard = "KipWorldRanking001";

struct Settings {
  std::string store = "both";
  int players = 1000;
  int connections = 64;
  long requests = 200000;
  double seconds = 10;
  int readPercent = 20;
  int slow = 0;
  int probes = 50;
  std::string server = kip::testkit::BoardServer::executable();
  bool compareZadd = false;
  std::string recording;  // the text of the game every verified post carries a copy of
};

struct Player {
  std::int64_t id;
  std::string token;
  std::int64_t score = 0;
};

struct Samples {
  std::vector<double> postMs, readMs;
  long errors = 0;
  std::map<int, long> errorStatuses;  // 0: no answer at all
};

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

// One keep-alive connection to the service with one request in flight, as a game's client has:
// it sends a request's bytes and reads the answer's status line, length and body. Lean on
// purpose: the load shares the machine with the service it measures, and every microsecond the
// client spends is one the service does not get.
class LoadConnection {
 public:
  explicit LoadConnection(int port) : port_(port) {}
  ~LoadConnection() { drop(); }
  LoadConnection(const LoadConnection&) = delete;
  LoadConnection& operator=(const LoadConnection&) = delete;

  // The answer's status; 0 when there was none (the connection is then opened afresh next time).
  int exchange(const std::string& request) {
    if (fd_ < 0 && !open()) return 0;
    if (!sendAll(request)) return drop();
    // The header, then as much body as its Content-Length says.
    std::size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!receive()) return drop();
    int status = 0;
    std::from_chars(buffer_.data() + std::min<std::size_t>(9, headerEnd), buffer_.data() + headerEnd, status);
    std::size_t length = 0;
    const std::string_view header(buffer_.data(), headerEnd);
    for (const std::string_view name : {"\r\nContent-Length:", "\r\ncontent-length:"})
      if (const auto at = header.find(name); at != std::string_view::npos) {
        auto from = header.data() + at + name.size();
        while (*from == ' ') ++from;
        std::from_chars(from, header.data() + header.size(), length);
      }
    const bool close = header.find("\r\nConnection: close") != std::string_view::npos;
    while (buffer_.size() < headerEnd + 4 + length)
      if (!receive()) return drop();
    buffer_.erase(0, headerEnd + 4 + length);
    if (close) drop();
    return status;
  }

 private:
  bool open() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    const timeval wait{10, 0};  // a service that stops answering fails the request, not the run
    if (fd_ < 0 || setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      drop();
      return false;
    }
    return true;
  }
  bool sendAll(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool receive() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.clear();
    return 0;
  }

  int port_;
  int fd_ = -1;
  std::string buffer_;
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    const auto number = [&](auto& out) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
      return error == std::errc() && end == value.data() + value.size() && out > 0;
    };
    bool ok = true;
    if (flag == "--store") ok = (settings.store = value) == "sqlite" || value == "redis" || value == "both";
    else if (flag == "--players") ok = number(settings.players);
    else if (flag == "--connections") ok = number(settings.connections) && settings.connections <= 512;
    else if (flag == "--requests") ok = number(settings.requests) && settings.requests <= 5000000;
    else if (flag == "--seconds") ok = number(settings.seconds) && settings.seconds <= 120;
    else if (flag == "--reads" && value == "0") settings.readPercent = 0;
    else if (flag == "--reads") ok = number(settings.readPercent) && settings.readPercent < 100;
    else if (flag == "--compare-zadd") {
      settings.compareZadd = value == "yes";
      ok = settings.compareZadd || value == "no";
    }
    else if (flag == "--slow") ok = number(settings.slow) && settings.slow <= 5000;
    else if (flag == "--probes") ok = number(settings.probes) && settings.probes <= 10000;
    else if (flag == "--server") ok = !(settings.server = value).empty();
    else if (flag == "--recording") {
      std::ifstream in(value, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      settings.recording = text.str();
      ok = in.good() && settings.recording.find("\nclock ") != std::string::npos &&
           settings.recording.find("\nend ") != std::string::npos;
    }
    else ok = false;
    if (!ok) {
      std::cerr << "kip_board_load: bad option " << flag << " '" << value << "'\n";
      return false;
    }
  }
  if (argc % 2 == 0) {
    std::cerr << "kip_board_load: option " << argv[argc - 1] << " needs a value\n";
    return false;
  }
  return true;
}

// redis-benchmark's ZADD requests a second against the redis-server on the port; 0 without one.
double zaddRate(int port) {
  const std::string command = "redis-benchmark -h 127.0.0.1 -p " + std::to_string(port) +
                              " -t zadd -c 64 -n 200000 -q 2>/dev/null | tr '\\r' '\\n' | grep 'requests per second' | tail -1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[512] = {};
  std::string text;
  while (std::fgets(line, sizeof line, pipe)) text += line;
  pclose(pipe);
  const auto colon = text.find(':');
  return colon == std::string::npos ? 0 : std::atof(text.c_str() + colon + 1);
}

void run(const std::string& store, const Settings& settings) {
  kip::testkit::TempDir dir;
  std::unique_ptr<kip::testkit::RedisServer> redis;
  // Plain scores are posted with --unverified, said outright, since the test kit says it only for
  // the built kip-board and --server may name another; verified posts wait for workers.
  const bool verified = !settings.recording.empty();
  std::vector<std::string> arguments{verified ? kip::testkit::BoardServer::kVerified : "--unverified",
                                     "--verifiers", verified ? "0" : "2", "--rate", "1000000", "--burst", "1000000", "--sign-ins", "1000000",
                                     "--sign-in-burst", "1000000", "--threads",
                                     std::to_string(settings.connections + 8)};
  if (store == "redis") {
    if (!kip::testkit::RedisServer::executable()) {
      std::cout << "redis: skipped, redis-server is not installed\n";
      return;
    }
    redis = std::make_unique<kip::testkit::RedisServer>(dir.path());
    arguments.insert(arguments.end(), {"--store", redis->url()});
  } else {
    arguments.insert(arguments.end(), {"--db", (dir.path() / "board.sqlite").string()});
  }
  kip::testkit::BoardServer service(arguments, 0, settings.server);

  // Sign-ins are set-up, not measured.
  std::vector<Player> players;
  {
    httplib::Client client("127.0.0.1", service.port());
    for (int i = 0; i < settings.players; ++i) {
      const auto result = client.Post("/v1/players", json{{"name", "load" + std::to_string(i)}}.dump(), "application/json");
      if (!result || result->status != 201) throw std::runtime_error("sign-in failed during set-up");
      const json body = json::parse(result->body);
      players.push_back({body["player"], body["token"]});
    }
  }

  std::atomic<long> issued{0};
  std::atomic<long long> clock{0};  // each verified post's own date line
  std::unique_ptr<kip::testkit::RecordingCopies> copies;
  if (verified) {
    copies = std::make_unique<kip::testkit::RecordingCopies>(settings.recording);
    // The fast copies are the same recordings a plain redating would give.
    std::string problem;
    if (kip::board::unpackRecording(copies->packed(1), problem) != kip::testkit::redatedRecording(settings.recording, 1))
      throw std::runtime_error("a fast copy of the recording is not the recording: " + problem);
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds));
  std::vector<Samples> samples(static_cast<std::size_t>(settings.connections));
  std::vector<std::thread> threads;
  const std::string board = kBoard;
  for (int c = 0; c < settings.connections; ++c) {
    threads.emplace_back([&, c] {
      Samples& mine = samples[static_cast<std::size_t>(c)];
      LoadConnection connection(service.port());
      std::mt19937 random(static_cast<unsigned>(c));
      std::uniform_int_distribution<int> percent(0, 99), points(1, 300);
      std::string request;
      // Each connection posts for its own share of the players, so each player's scores rise.
      for (std::size_t turn = static_cast<std::size_t>(c); issued++ < settings.requests && Clock::now() < deadline;
           turn += static_cast<std::size_t>(settings.connections)) {
        Player& player = players[turn % players.size()];
        const bool read = percent(random) < settings.readPercent;
        const auto begin = Clock::now();
        if (!read) {
          player.score += points(random);
          std::string body =
              "{\"player\":" + std::to_string(player.id) + ",\"score\":" + std::to_string(player.score);
          if (verified)
            body += ",\"recording\":\"" + copies->packed(1767225600 + clock++) + "\"";
          body += "}";
          request = "POST /v1/boards/" + board + "/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                    player.token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
          request = "GET /v1/boards/" + board +
                    (turn % 2 == 0 ? std::string("/top?n=10") : "/players/" + std::to_string(player.id)) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        }
        const int status = connection.exchange(request);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        // A player's standing before the first post is a 404, a correct answer.
        const bool ok = (!read && status == (verified ? 202 : 200)) || (read && (status == 200 || status == 404));
        if (!ok) {
          ++mine.errors;
          ++mine.errorStatuses[status];
        }
        else (read ? mine.readMs : mine.postMs).push_back(ms);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  Samples all;
  for (auto& s : samples) {
    all.postMs.insert(all.postMs.end(), s.postMs.begin(), s.postMs.end());
    all.readMs.insert(all.readMs.end(), s.readMs.begin(), s.readMs.end());
    all.errors += s.errors;
    for (const auto& [status, count] : s.errorStatuses) all.errorStatuses[status] += count;
  }
  std::string statuses;
  for (const auto& [status, count] : all.errorStatuses)
    statuses += (statuses.empty() ? " (" : ", ") + std::to_string(count) + "x " +
                (status == 0 ? std::string("no answer") : std::to_string(status));
  if (!statuses.empty()) statuses += ")";
  const double posts = static_cast<double>(all.postMs.size()), reads = static_cast<double>(all.readMs.size());
  std::printf("%-6s %d players, %d connections, %.1f s: %.0f %s posts/s (p50 %.2f ms, p99 %.2f ms), "
              "%.0f reads/s (p50 %.2f ms, p99 %.2f ms), %ld errors%s\n",
              store.c_str(), settings.players, settings.connections, elapsed, posts / elapsed,
              verified ? "verified (queued, each with its recording)" : "plain",
              percentile(all.postMs, 0.50), percentile(all.postMs, 0.99), reads / elapsed,
              percentile(all.readMs, 0.50), percentile(all.readMs, 0.99), all.errors, statuses.c_str());
  std::fflush(stdout);
  service.stop();
  if (redis && settings.compareZadd) {
    const double zadds = zaddRate(redis->port());
    if (zadds > 0) std::printf("redis-benchmark ZADD on the same redis-server: %.0f/s; posts/s are %.2f of it\n", zadds, posts / elapsed / zadds);
    else std::printf("redis-benchmark ZADD: no figure (is redis-benchmark installed?)\n");
    std::fflush(stdout);
  }
}

// A client that sends its request one header line at a time and never finishes it.
class SlowClient {
 public:
  explicit SlowClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("a slow client cannot connect");
    line("GET /v1/health HTTP/1.1\r\n");
  }
  ~SlowClient() { close(fd_); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;
  void line(const std::string& text) { [[maybe_unused]] const auto sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

 private:
  int fd_ = -1;
};

void slowClients(const Settings& settings) {
  kip::testkit::TempDir dir;
  kip::testkit::BoardServer service({"--db", (dir.path() / "board.sqlite").string(), "--rate", "1000000", "--burst",
                                     "1000000"},
                                    0, settings.server);
  httplib::Client setup("127.0.0.1", service.port());
  const auto signedIn = setup.Post("/v1/players", json{{"name", "probe"}}.dump(), "application/json");
  if (!signedIn || signedIn->status != 201) throw std::runtime_error("sign-in failed during set-up");
  const json player = json::parse(signedIn->body);

  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < settings.slow; ++i) slow.push_back(std::make_unique<SlowClient>(service.port()));
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    for (int n = 0; !done; ++n) {
      for (auto& client : slow) client->line("X-Slow-" + std::to_string(n) + ": 1\r\n");
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  std::vector<double> healthMs, postMs;
  int unanswered = 0;
  for (int i = 0; i < settings.probes; ++i) {
    for (const bool posting : {false, true}) {
      httplib::Client client("127.0.0.1", service.port());  // a fresh connection each time
      client.set_connection_timeout(10, 0);
      client.set_read_timeout(10, 0);
      const auto begin = Clock::now();
      const httplib::Result result =
          posting ? client.Post((std::string("/v1/boards/") + kBoard + "/scores").c_str(),
                                {{"Authorization", "Bearer " + player["token"].get<std::string>()}},
                                json{{"player", player["player"]}, {"score", i}}.dump(), "application/json")
                  : client.Get("/v1/health");
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      if (!result || result->status != 200) ++unanswered;
      else (posting ? postMs : healthMs).push_back(ms);
    }
  }
  done = true;
  dribble.join();
  const auto maxOf = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  std::printf("%d slow clients, %d probes: health p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
              "post p50 %.2f ms, p99 %.2f ms, max %.2f ms; %d not answered within 10 s\n",
              settings.slow, settings.probes, percentile(healthMs, 0.5), percentile(healthMs, 0.99), maxOf(healthMs),
              percentile(postMs, 0.5), percentile(postMs, 0.99), maxOf(postMs), unanswered);
  std::fflush(stdout);
  service.stop();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) return 2;
  if (settings.slow > 0) {
    try {
      slowClients(settings);
    } catch (const std::exception& error) {
      std::cerr << "kip_board_load: " << error.what() << '\n';
      return 1;
    }
    return 0;
  }
  try {
    if (settings.store != "redis") run("sqlite", settings);
    if (settings.store != "sqlite") run("redis", settings);
  } catch (const std::exception& error) {
    std::cerr << "kip_board_load: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
