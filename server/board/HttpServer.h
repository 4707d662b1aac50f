#pragma once
// The HTTP server in front of kip-board's routes: it reads requests off sockets, hands each as a
// plain Request to the handler, and writes the answer back. The only file that knows the server
// library.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/board/HttpMessage.h"

namespace kip::board {

using RequestHandler = std::function<Response(const Request&)>;

struct ServerLimits {
  int threads = 64;                     // requests handled at once (a store call blocks one)
  std::size_t maxHeaderBytes = 8192;    // request line and header fields
  std::size_t maxBodyBytes = 4096;      // larger bodies get 413 unread
  // When set, the body limit of a request by its method and target instead (a route that takes
  // large bodies); asked once its header is read.
  std::function<std::size_t(std::string_view method, std::string_view target)> bodyLimitFor;
  std::size_t largestBodyBytes = 0;  // the most bodyLimitFor ever gives
  // A whole request, from the wait for its first byte to its last (also the wait between two
  // requests on one connection), and the writing of its answer.
  std::chrono::milliseconds requestTimeout{10000};
  int maxConnections = 2048;            // open at once, in all; more get 503 and are closed
  int maxPerAddress = 512;              // open at once from one peer address
  int backlog = 1024;                   // connections the kernel holds before we accept them
};

class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Requests read from the bytes one connection sent, with the server's own parser, limits and
// framing rules, in order: each the request the handler would get, or the status the server
// would refuse it with (and then close, so nothing after it is read). An unfinished request at
// the end is left out, as the server would wait for the rest. For tests and the fuzzer.
struct ParsedRequest {
  std::optional<Request> request;
  int refusal = 0;  // 400, 413 or 431 when `request` is empty
};
std::vector<ParsedRequest> parseRequests(std::string_view bytes, const ServerLimits& limits,
                                         const std::string& remoteAddress);

class HttpServer {
 public:
  HttpServer(RequestHandler handler, ServerLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listening socket; the port it got (port 0 picks a free one). Throws ServerError
  // with a one-line reason when the address cannot be had, also when another process holds it.
  int listen(const std::string& address, int port);
  // Serves until stop(); the requests in flight are answered first.
  void run();
  // From any thread, also before run() starts: run() then returns at once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kip::board
