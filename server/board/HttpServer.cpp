#include "server/board/HttpServer.h"

// Boost.Beast over Asio: every socket is read and written asynchronously, so a client that
// dribbles its request costs a buffer, not a thread. Each connection lives on one of --threads
// I/O threads, which reads its request, runs the handler and writes the answer; the connection
// reads its next request only once the answer is written, which keeps pipelined answers in order.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace kip::board {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kAcceptRetry{50};

std::string errorBody(const std::string& message) { return nlohmann::json{{"error", message}}.dump(); }

bool isChunkedOnly(beast::string_view value) {
  auto begin = value.find_first_not_of(" \t");
  auto end = value.find_last_not_of(" \t");
  if (begin == beast::string_view::npos) return false;
  return beast::iequals(value.substr(begin, end - begin + 1), "chunked");
}

// Framing that two readers of the same bytes could take in two ways is refused, so no proxy in
// front of us can be made to see one request where we see two. The parser already refuses two
// different lengths and a length beside chunked coding; this adds what it lets through.
std::optional<std::string> framingProblem(const http::request_parser<http::string_body>::value_type& header) {
  const auto lengths = std::distance(header.equal_range(http::field::content_length).first,
                                     header.equal_range(http::field::content_length).second);
  if (lengths > 1) return "more than one Content-Length";
  if (lengths == 1 && header[http::field::content_length].find(',') != beast::string_view::npos)
    return "more than one Content-Length";
  const auto codings = std::distance(header.equal_range(http::field::transfer_encoding).first,
                                     header.equal_range(http::field::transfer_encoding).second);
  if (codings > 1) return "more than one Transfer-Encoding";
  if (codings == 1) {
    if (lengths > 0) return "Content-Length with Transfer-Encoding";
    if (!isChunkedOnly(header[http::field::transfer_encoding])) return "a Transfer-Encoding other than chunked";
    if (header.version() < 11) return "Transfer-Encoding in HTTP/1.0";
  }
  return std::nullopt;
}

using Parser = http::request_parser<http::string_body>;

void configure(Parser& parser, const ServerLimits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limits.maxHeaderBytes, UINT32_MAX)));
  // The parser checks an announced length as soon as the header is read: the largest any route
  // takes here, and the route's own once the header says which route it is.
  parser.body_limit(std::max(limits.maxBodyBytes, limits.largestBodyBytes));
}

// What a parse error is answered with; 0 for the errors that end a connection silently (the
// client went away or ran out of time).
int refusalFor(error_code ec) {
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
      ec == asio::error::connection_reset || ec == asio::error::eof)
    return 0;
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// After the header: the refusal of a request whose framing or size we do not take, or 0; the
// parser then holds the body limit of the request's route.
int headerRefusal(Parser& parser, const ServerLimits& limits) {
  const auto& header = parser.get();
  if (framingProblem(header)) return 400;
  const std::size_t limit =
      limits.bodyLimitFor
          ? limits.bodyLimitFor(std::string_view(header.method_string().data(), header.method_string().size()),
                                std::string_view(header.target().data(), header.target().size()))
          : limits.maxBodyBytes;
  parser.body_limit(limit);
  if (const auto length = parser.content_length(); length && *length > limit) return 413;
  return 0;
}

const char* refusalMessage(int status) {
  switch (status) {
    case 413: return "body too large";
    case 431: return "request header too large";
    default: return "malformed request";
  }
}

// The plain request the handler gets; nothing when its target is not a path we can read.
std::optional<Request> toRequest(http::request<http::string_body>& message, const std::string& remoteAddress) {
  const auto target = parseTarget(std::string(message.target()));
  if (!target) return std::nullopt;
  Request request;
  request.method = std::string(message.method_string());
  request.path = target->path;
  request.query = target->query;
  for (const auto& field : message) request.headers.add(std::string(field.name_string()), std::string(field.value()));
  request.body = std::move(message.body());
  request.remoteAddress = remoteAddress;
  return request;
}

}  // namespace

std::vector<ParsedRequest> parseRequests(std::string_view bytes, const ServerLimits& limits,
                                         const std::string& remoteAddress) {
  std::vector<ParsedRequest> out;
  while (!bytes.empty()) {
    Parser parser;
    configure(parser, limits);
    error_code ec;
    bool checkedHeader = false;
    while (!parser.is_done()) {
      const std::size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(used);
      if (ec == http::error::need_more) ec = {};
      if (ec) {
        if (const int status = refusalFor(ec)) out.push_back({std::nullopt, status});
        return out;
      }
      // The parser stops after the header (it is not eager), so this comes before any body.
      if (parser.is_header_done() && !checkedHeader) {
        checkedHeader = true;
        if (const int status = headerRefusal(parser, limits)) {
          out.push_back({std::nullopt, status});
          return out;
        }
      }
      if (!parser.is_done() && (used == 0 || bytes.empty())) return out;  // the server would wait
    }
    auto message = parser.release();
    const bool keepAlive = message.keep_alive();
    auto request = toRequest(message, remoteAddress);
    if (!request) {
      out.push_back({std::nullopt, 400});
      return out;
    }
    out.push_back({std::move(request), 0});
    if (!keepAlive) return out;
  }
  return out;
}

struct HttpServer::Impl {
  class Session;

  // Declared in the order that lets them go safely: the sockets and the I/O context (whose
  // queued work holds sessions) before what sessions use as they go.
  std::mutex mutex;  // guards the three below
  std::map<std::string, int> perAddress;
  std::set<Session*> sessions;
  std::vector<int> load;  // connections on each context
  RequestHandler handler;
  ServerLimits limits;
  std::atomic<bool> stopping{false};
  // One I/O context per thread, each connection on one of them: a request is read, handled and
  // answered by the one thread that saw its bytes arrive, with no hand-over between threads. The
  // guards keep a context that has no connection yet running until the server stops.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  asio::io_context& io;         // the first context: it accepts
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};

  Impl(RequestHandler h, ServerLimits l)
      : handler(std::move(h)), limits(l), contexts(makeContexts(l.threads)), io(*contexts.front()) {
    for (auto& context : contexts) guards.push_back(asio::make_work_guard(*context));
    load.assign(contexts.size(), 0);
  }

  static std::vector<std::unique_ptr<asio::io_context>> makeContexts(int threads) {
    std::vector<std::unique_ptr<asio::io_context>> made;
    for (int i = 0; i < std::max(1, threads); ++i) made.push_back(std::make_unique<asio::io_context>(1));
    return made;
  }

  void accept();
  void closeAll();
};

class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket, std::string address, std::size_t home)
      : server_(server), stream_(std::move(socket)), address_(std::move(address)), home_(home) {}

  ~Session() {
    std::lock_guard lock(server_.mutex);
    if (--server_.perAddress[address_] == 0) server_.perAddress.erase(address_);
    server_.sessions.erase(this);
    --server_.load[home_];
  }

  void start() { asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); }); }

  // From any thread: a connection waiting for its next request closes now; one being answered
  // closes after its answer.
  void stop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (!self->busy_) self->stream_.socket().close();
    });
  }

  // A refusal sent straight from the acceptor, for a connection over the caps.
  void refuse(int status, const std::string& message) {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this(), status, message] {
      self->busy_ = true;
      self->answer(status, errorBody(message), false, 11);
    });
  }

 private:
  void readHeader() {
    if (closing_) return stream_.socket().close();
    parser_.emplace();
    configure(*parser_, server_.limits);
    // One deadline for the whole request, from the wait for its first byte to its last: a client
    // that sends a line now and then is dropped after it, whatever it sends.
    stream_.expires_after(server_.limits.requestTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(error_code ec) {
    if (ec) return readFailed(ec);
    busy_ = true;
    auto& header = parser_->get();
    if (const int status = headerRefusal(*parser_, server_.limits)) {
      const auto problem = framingProblem(header);
      return answer(status, errorBody(problem ? "malformed request: " + *problem : refusalMessage(status)), false,
                    header.version());
    }
    if (beast::iequals(header[http::field::expect], "100-continue") && !parser_->is_done()) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](error_code written, std::size_t) {
        if (written) return self->stream_.socket().close();
        self->readBody();
      });
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->readFailed(ec);
      self->handle();
    });
  }

  void readFailed(error_code ec) {
    const int status = refusalFor(ec);
    // A client that went away, or timed out, gets nothing more.
    if (status == 0 || !stream_.socket().is_open()) return stream_.socket().close();
    busy_ = true;
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    answer(status, errorBody(refusalMessage(status)), false, version);
  }

  void handle() {
    auto message = parser_->release();
    auto parsed = toRequest(message, address_);
    if (!parsed) return answer(400, errorBody("malformed request target"), false, message.version());
    auto request = std::make_shared<Request>(std::move(*parsed));
    const bool keepAlive = message.keep_alive();
    const unsigned version = message.version();
    const bool head = message.method() == http::verb::head;
    // The handler runs here, on this connection's thread: a store call that blocks holds one of
    // the I/O threads (--threads of them) and the connections on it, while sockets that wait for
    // bytes hold none.
    Response response;
    try {
      response = server_.handler(*request);
    } catch (const std::exception&) {
      response = Response{500, {}, errorBody("internal error")};
    }
    write(response, keepAlive, version, head);
  }

  void write(const Response& response, bool keepAlive, unsigned version, bool head) {
    auto out = std::make_shared<http::response<http::string_body>>();
    out->version(version);
    out->result(static_cast<unsigned>(response.status));
    out->reason(reasonPhrase(response.status));
    for (const auto& [name, value] : response.headers.fields()) out->insert(name, value);
    if (!out->has_content_length() && response.headers.count("Content-Type") == 0 && !response.body.empty())
      out->set(http::field::content_type, "application/json");
    const bool keep = keepAlive && !closing_ && response.status != 400;
    out->keep_alive(keep);
    const int status = response.status;
    if ((status >= 100 && status < 200) || status == 204 || status == 304) {
      // These answers have no body by definition; a length would make the client wait for one.
      out->erase(http::field::content_length);
    } else if (head) {
      out->content_length(response.body.size());
    } else {
      out->body() = response.body;
      out->prepare_payload();
    }
    send(out, keep);
  }

  // An answer made here, for a request that never reached the handler.
  void answer(int status, std::string body, bool keep, unsigned version) {
    auto out = std::make_shared<http::response<http::string_body>>();
    out->version(version == 10 ? 10 : 11);
    out->result(static_cast<unsigned>(status));
    out->reason(reasonPhrase(status));
    out->set(http::field::content_type, "application/json");
    out->keep_alive(keep);
    out->body() = std::move(body);
    out->prepare_payload();
    send(out, keep);
  }

  void send(const std::shared_ptr<http::response<http::string_body>>& out, bool keep) {
    stream_.expires_after(server_.limits.requestTimeout);
    http::async_write(stream_, *out, [self = shared_from_this(), out, keep](error_code ec, std::size_t) {
      self->busy_ = false;
      if (ec) return self->stream_.socket().close();
      if (keep && !self->closing_) return self->readHeader();
      self->lingerClose();
    });
  }

  // Closing a socket with unread bytes makes the kernel reset it, and the client may lose the
  // answer it was just sent: stop sending, read and drop what the client still sends for a
  // moment, then close.
  void lingerClose() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drainBuffer_), [self = shared_from_this()](error_code ec, std::size_t got) {
      self->drained_ += got;
      if (ec || self->drained_ > kDrainBytes) return self->stream_.socket().close();
      self->drain();
    });
  }

  Impl& server_;
  beast::tcp_stream stream_;
  std::string address_;
  std::size_t home_;  // the context it lives on
  beast::flat_buffer buffer_{16 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
  bool busy_ = false;     // a request read and not yet answered
  bool closing_ = false;  // the server stops: no further request on this connection
};

void HttpServer::Impl::accept() {
  // The next connection goes to the context with the fewest, so that up to --threads clients
  // each have a thread of their own and none waits behind another's store call.
  std::size_t home = 0;
  {
    std::lock_guard lock(mutex);
    home = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
  }
  acceptor.async_accept(contexts[home]->get_executor(), [this, home](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of file descriptors and the like: the connections we serve go on; try again soon.
      acceptRetry.expires_after(kAcceptRetry);
      acceptRetry.async_wait([this](error_code wait) {
        if (!wait && !stopping) accept();
      });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto remote = socket.remote_endpoint(ignored);
    std::string address = remote.address().is_v4() || !remote.address().to_v6().is_v4_mapped()
                              ? remote.address().to_string()
                              : asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()).to_string();
    std::shared_ptr<Session> session;
    const char* over = nullptr;
    {
      std::lock_guard lock(mutex);
      if (static_cast<int>(sessions.size()) >= limits.maxConnections) over = "too many connections, try again later";
      else if (perAddress[address] >= limits.maxPerAddress) over = "too many connections from this address";
      ++perAddress[address];
      ++load[home];
      session = std::make_shared<Session>(*this, std::move(socket), address, home);
      sessions.insert(session.get());
    }
    if (over) session->refuse(503, over);
    else session->start();
    accept();
  });
}

void HttpServer::Impl::closeAll() {
  error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  // Each context runs on until its last connection has gone.
  for (auto& guard : guards) guard.reset();
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mutex);
    for (Session* session : sessions) {
      // A session whose last owner is letting go is already closing by itself.
      if (auto alive = session->weak_from_this().lock()) open.push_back(std::move(alive));
    }
  }
  for (auto& session : open) session->stop();
}

HttpServer::HttpServer(RequestHandler handler, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& address, int port) {
  const std::string where = address + ':' + std::to_string(port);
  error_code ec;
  tcp::resolver resolver(impl_->io);
  const auto endpoints = resolver.resolve(address, std::to_string(port),
                                          tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) throw ServerError("cannot listen on " + where + ": " + (ec ? ec.message() : "no such address"));
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Plain address reuse, so a restart need not wait out old connections; never port sharing,
  // which would let a second service take half the clients.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(impl_->limits.backlog, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    const std::string reason = ec == asio::error::address_in_use ? "the port is in use by another program" : ec.message();
    throw ServerError("cannot listen on " + where + ": " + reason);
  }
  return acceptor.local_endpoint().port();
}

void HttpServer::run() {
  auto& impl = *impl_;
  if (!impl.acceptor.is_open() || impl.stopping) return;
  // A stop() that came before this point has queued closeAll(), which runs first thing below.
  asio::post(impl.io, [&impl] {
    if (!impl.stopping) impl.accept();
  });
  // A handler that throws must not end the service for every other client.
  const auto serve = [](asio::io_context& context) {
    for (;;) {
      try {
        context.run();
        return;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "kip-board: %s\n", error.what());
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl.contexts.size(); ++i) threads.emplace_back(serve, std::ref(*impl.contexts[i]));
  serve(impl.io);
  for (auto& thread : threads) thread.join();
}

void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_.get()] { impl->closeAll(); });
}

}  // namespace kip::board
