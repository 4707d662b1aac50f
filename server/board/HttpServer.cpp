#include "server/board/HttpServer.h"

// Boost.Beast over Asio: every socket is read and written asynchronously on a few I/O threads, so
// a client that dribbles its request costs a buffer, not a thread. The handler (which may block
// on the store) runs on a pool of its own, and the connection reads its next request only once
// the answer is written, which keeps pipelined answers in order.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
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

}  // namespace

struct HttpServer::Impl {
  class Session;

  // Declared in the order that lets them go safely: the handler pool first (its queued work
  // holds sessions), then the sockets, the I/O context, and last what sessions use as they go.
  std::mutex mutex;  // guards the two below
  std::map<std::string, int> perAddress;
  std::set<Session*> sessions;
  RequestHandler handler;
  ServerLimits limits;
  std::atomic<bool> stopping{false};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  asio::thread_pool handlers;

  Impl(RequestHandler h, ServerLimits l)
      : handler(std::move(h)), limits(l), handlers(static_cast<std::size_t>(std::max(1, l.threads))) {}

  void accept();
  void closeAll();
};

class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket, std::string address)
      : server_(server), stream_(std::move(socket)), address_(std::move(address)) {}

  ~Session() {
    std::lock_guard lock(server_.mutex);
    if (--server_.perAddress[address_] == 0) server_.perAddress.erase(address_);
    server_.sessions.erase(this);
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
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeaderBytes));
    // The parser checks an announced length as soon as the header is read: the largest any route
    // takes here, and the route's own once the header says which route it is.
    parser_->body_limit(std::max(server_.limits.maxBodyBytes, server_.limits.largestBodyBytes));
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
    if (const auto problem = framingProblem(header)) return answer(400, errorBody("malformed request: " + *problem), false, header.version());
    const std::size_t limit = server_.limits.bodyLimitFor
                                  ? server_.limits.bodyLimitFor(
                                        std::string_view(header.method_string().data(), header.method_string().size()),
                                        std::string_view(header.target().data(), header.target().size()))
                                  : server_.limits.maxBodyBytes;
    parser_->body_limit(limit);
    if (const auto length = parser_->content_length(); length && *length > limit)
      return answer(413, errorBody("body too large"), false, header.version());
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
    // A client that went away, or timed out, gets nothing more.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof || !stream_.socket().is_open()) {
      return stream_.socket().close();
    }
    busy_ = true;
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    if (ec == http::error::header_limit) return answer(431, errorBody("request header too large"), false, version);
    if (ec == http::error::body_limit) return answer(413, errorBody("body too large"), false, version);
    answer(400, errorBody("malformed request"), false, version);
  }

  void handle() {
    auto message = parser_->release();
    auto request = std::make_shared<Request>();
    request->method = std::string(message.method_string());
    const auto target = parseTarget(std::string(message.target()));
    if (!target) return answer(400, errorBody("malformed request target"), false, message.version());
    request->path = target->path;
    request->query = target->query;
    for (const auto& field : message) request->headers.add(std::string(field.name_string()), std::string(field.value()));
    request->body = std::move(message.body());
    request->remoteAddress = address_;
    const bool keepAlive = message.keep_alive();
    const unsigned version = message.version();
    const bool head = message.method() == http::verb::head;
    // The handler may wait on the store: it runs on the handler pool, and the work guard keeps
    // the I/O threads running until its answer is written.
    asio::post(server_.handlers, [self = shared_from_this(), request, keepAlive, version, head,
                                  guard = asio::make_work_guard(server_.io)] {
      Response response;
      try {
        response = self->server_.handler(*request);
      } catch (const std::exception&) {
        response = Response{500, {}, errorBody("internal error")};
      }
      asio::dispatch(self->stream_.get_executor(), [self, response = std::move(response), keepAlive, version, head] {
        self->write(response, keepAlive, version, head);
      });
    });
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
    if (head) {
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
  beast::flat_buffer buffer_{16 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
  bool busy_ = false;     // a request read and not yet answered
  bool closing_ = false;  // the server stops: no further request on this connection
};

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](error_code ec, tcp::socket socket) {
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
      session = std::make_shared<Session>(*this, std::move(socket), address);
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

HttpServer::~HttpServer() {
  impl_->handlers.join();
}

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
  const unsigned ioThreads = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < ioThreads; ++i) threads.emplace_back([&impl] { impl.io.run(); });
  impl.io.run();
  for (auto& thread : threads) thread.join();
}

void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_.get()] { impl->closeAll(); });
}

}  // namespace kip::board
