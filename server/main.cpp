// kip-board: the game's online leaderboard service.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "server/board/BoardService.h"
#include "server/board/HttpServer.h"
#include "server/board/Options.h"
#include "server/board/RedisStore.h"
#include "server/board/Site.h"
#include "server/board/SqliteStore.h"
#include "server/board/Verifiers.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

using namespace kip::board;

namespace {

// SIGINT and SIGTERM are taken by one thread from the first moment on. A signal that comes while
// the store opens or before the server runs is remembered, so the service stops whenever it
// comes; one that comes while serving stops the server, which answers the requests in flight
// first, and the store is closed cleanly.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // Blocked before any other thread starts, so every thread inherits it and only sigwait
    // takes them.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this] {
      int signal = 0;
      sigwait(&signals_, &signal);
      std::lock_guard lock(mutex_);
      stopped_ = true;
      if (server_) server_->stop();
    });
  }
  ~StopSignals() {
    {
      std::lock_guard lock(mutex_);
      server_ = nullptr;
      // Wakes the waiter when no signal came; a finished waiter ignores it.
      if (!stopped_) pthread_kill(waiter_.native_handle(), SIGTERM);
    }
    waiter_.join();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when a stop signal came already; else a signal from now on stops the server.
  bool attach(HttpServer& server) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    server_ = &server;
    return true;
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  sigset_t signals_;
  std::mutex mutex_;
  bool stopped_ = false;
  HttpServer* server_ = nullptr;
  std::thread waiter_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parseOptions(argc, argv);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "kip-board: " << *problem << '\n';
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  StopSignals stopSignals;

  std::unique_ptr<StaticFiles> files;
  if (options.web) {
    try {
      files = std::make_unique<StaticFiles>(*options.web);
    } catch (const std::runtime_error& error) {
      std::cerr << "kip-board: " << error.what() << '\n';
      return 2;
    }
  }
  std::unique_ptr<BoardStore> store;
  std::unique_ptr<Limiter> sharedPostLimiter;  // with Redis, post buckets live there too
  try {
    if (options.redis) {
      auto redis = std::make_unique<RedisStore>(*options.redis);
      sharedPostLimiter = std::make_unique<RedisRateLimiter>(*redis, options.service.postsPerSecond,
                                                             options.service.postBurst);
      store = std::move(redis);
    } else {
      store = std::make_unique<SqliteStore>(options.db);
    }
  } catch (const StoreError& error) {
    std::cerr << "kip-board: " << error.what() << '\n';
    return 2;
  }

  // The verifiers: a program beside this one unless told, checked before anything is served.
  std::filesystem::path verifier = options.verifier;
  if (verifier.empty()) {
    std::error_code ec;
    verifier = std::filesystem::canonical("/proc/self/exe", ec).parent_path() / "kip-verify";
  }
  const bool verifying = !options.service.unverified && options.verifiers > 0;
  if (verifying && access(verifier.c_str(), X_OK) != 0) {
    std::cerr << "kip-board: " << verifier.string() << ": no verifier program there (--verifier)\n";
    return 2;
  }
  std::optional<VerifierPool> verifiers;
  if (verifying) {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    VerifierSettings settings{verifier, options.verifiers,
                              std::chrono::milliseconds(static_cast<long>(options.staleSeconds * 1000)),
                              std::string(host) + "-" + std::to_string(getpid()), {}};
    // A worker says what it finished, one line a post, for its operator (and the tests).
    if (options.worker)
      settings.finished = [](const PostRecord& post, bool verified) {
        static std::mutex out;
        std::lock_guard lock(out);
        std::printf("post %lld %s\n", static_cast<long long>(post.id), verified ? "verified" : "refused");
        std::fflush(stdout);
      };
    verifiers.emplace(*store, settings);
  }
  if (options.worker) {
    std::printf("kip-board verifying for %s with %d replays at once\n", store->describe().c_str(), options.verifiers);
    std::fflush(stdout);
    while (!stopSignals.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }

  BoardService service(*store, options.service, sharedPostLimiter.get());
  Site site(service, CorsPolicy(options.allowedOrigins), files.get());
  ServerLimits limits = options.limits;
  limits.maxBodyBytes = options.service.maxBodyBytes;
  limits.bodyLimitFor = [settings = options.service](std::string_view method, std::string_view target) {
    return BoardService::bodyLimit(settings, method, target);
  };
  limits.largestBodyBytes = std::max(options.service.maxBodyBytes, options.service.maxPostBodyBytes);
  HttpServer server([&site](const Request& request) { return site.handle(request); }, limits);
  int port = 0;
  try {
    port = server.listen(options.listen, options.port);
  } catch (const ServerError& error) {
    std::cerr << "kip-board: " << error.what() << '\n';
    return 2;
  }
  // Tests and scripts read this line to learn the port.
  std::printf("kip-board listening on http://%s:%d (%s)\n", options.listen.c_str(), port,
              store->describe().c_str());
  std::fflush(stdout);

  if (stopSignals.attach(server)) server.run();
  return 0;
}
