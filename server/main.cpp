// kip-board: the game's online leaderboard service.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <thread>

#include "server/board/BoardService.h"
#include "server/board/HttpServer.h"
#include "server/board/Options.h"
#include "server/board/RedisStore.h"
#include "server/board/SqliteStore.h"

using namespace kip::board;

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

  // SIGINT and SIGTERM are taken by one thread that stops the server, so that every request in
  // flight is answered and the store is closed cleanly. Blocked before any other thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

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

  BoardService service(*store, options.service, sharedPostLimiter.get());
  ServerLimits limits;
  limits.threads = options.threads;
  limits.maxBodyBytes = options.service.maxBodyBytes;
  HttpServer server([&service](const Request& request) { return service.handle(request); }, limits);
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

  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.run();
  // Wake the stopper if the server ended by itself.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
