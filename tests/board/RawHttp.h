#pragma once
// A plain TCP connection to a service on loopback, for what an HTTP client library will not send:
// several requests in one write, broken framing, a request dribbled a line at a time. Every read
// has a deadline, so a service that hangs fails the test instead of stalling it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace kip::board::test {

struct RawResponse {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;
};

class RawConnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the service has closed its side for good.
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next whole response (Content-Length framed, as the service answers), or nothing when the
  // connection ends or the deadline passes first.
  std::optional<RawResponse> readResponse(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        RawResponse response;
        response.head = buffer_.substr(0, end);
        response.status = std::atoi(response.head.c_str() + response.head.find(' ') + 1);
        std::size_t length = 0;
        if (const auto at = lowered(response.head).find("\r\ncontent-length:"); at != std::string::npos)
          length = std::strtoul(response.head.c_str() + at + 17, nullptr, 10);
        if (buffer_.size() >= end + 4 + length) {
          response.body = buffer_.substr(end + 4, length);
          buffer_.erase(0, end + 4 + length);
          return response;
        }
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // True when the service closes the connection (end of stream or reset) before the deadline,
  // with nothing more sent than what `extra` collects.
  bool closedWithin(std::chrono::milliseconds timeout, std::string* extra = nullptr) {
    const auto deadline = Clock::now() + timeout;
    while (fill(deadline)) {
    }
    if (extra) *extra = buffer_;
    return closed_;
  }

  int fd() const { return fd_; }

 private:
  static std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Reads what comes before the deadline; false at the end of the stream or the deadline.
  bool fill(Clock::time_point deadline) {
    if (closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace kip::board::test
