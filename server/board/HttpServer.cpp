#include "server/board/HttpServer.h"

#include <httplib.h>

#include <atomic>

namespace kip::board {

struct HttpServer::Impl {
  RequestHandler handler;
  ServerLimits limits;
  httplib::Server server;
  std::atomic<bool> stopped{false};
};

HttpServer::HttpServer(RequestHandler handler, ServerLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->limits = limits;
  auto& server = impl_->server;
  const int threads = limits.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(limits.maxBodyBytes);
  auto forward = [this](const httplib::Request& req, httplib::Response& res) {
    Request request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) request.headers.add(name, value);
    request.body = req.body;
    request.remoteAddress = req.remote_addr;
    Response response = impl_->handler(request);
    res.status = response.status;
    std::string type = "application/json";
    for (const auto& [name, value] : response.headers.fields()) {
      if (name == "Content-Type") type = value;
      else res.set_header(name, value);
    }
    res.set_content(std::move(response.body), type);
  };
  server.Get(".*", forward);
  server.Post(".*", forward);
  // Answers httplib makes itself (a body too large, a broken request) keep our JSON shape.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(res.status == 413 ? R"({"error":"body too large"})" : R"({"error":"malformed request"})",
                    "application/json");
    return httplib::Server::HandlerResponse::Handled;
  }));
}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& address, int port) {
  auto& server = impl_->server;
  const int got = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
  if (got <= 0) throw ServerError("cannot listen on " + address + ':' + std::to_string(port));
  return got;
}

void HttpServer::run() {
  if (impl_->stopped) return;
  impl_->server.listen_after_bind();
}

void HttpServer::stop() {
  impl_->stopped = true;
  impl_->server.stop();
}

}  // namespace kip::board
