#include "server/board/RedisPipeline.h"

#include <hiredis/hiredis.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "server/board/Store.h"

namespace kip::board {

void ReplyFree::operator()(redisReply* reply) const { freeReplyObject(reply); }

// One caller's commands, and where its answers go.
struct RedisPipeline::Waiter {
  const std::vector<std::vector<std::string>>* commands = nullptr;
  std::vector<Reply> replies;
  std::string error;     // set when the exchange failed
  bool retried = false;  // sent once more after its connection broke

  // A plain lock and condition: a semaphore's wait spins and yields first, which costs more
  // system calls than the wait it saves here.
  // The waiter lives on its caller's stack and goes as soon as the caller sees `done`: it is
  // told while the lock is held, so it cannot go before the telling is over.
  void answer() {
    std::lock_guard lock(mutex);
    done = true;
    woken.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex);
    woken.wait(lock, [this] { return done; });
  }

 private:
  std::mutex mutex;
  std::condition_variable woken;
  bool done = false;
};

// One connection and the thread that drives it. Commands go out as soon as they are queued,
// without waiting for the answers to those before them, and the answers are matched to their
// callers in the order sent; so a command waits for Redis, never for another caller's exchange.
class RedisPipeline::Lane {
 public:
  Lane(const std::function<redisContext*()>& connect, std::chrono::milliseconds timeout)
      : connect_(connect), timeout_(timeout), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0) throw StoreError("redis: no event descriptor for a pipeline");
    thread_ = std::thread([this] { loop(); });
  }

  ~Lane() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    signal();
    thread_.join();
    disconnect();
    close(wake_);
  }

  void queue(Waiter& waiter) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(&waiter);
      wake = !signalled_;
      signalled_ = true;
    }
    if (wake) signal();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Sent {
    Waiter* waiter;
    Clock::time_point deadline;
  };

  void signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
  }

  void loop() {
    std::vector<Waiter*> fresh;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_ && queued_.empty() && sent_.empty() && again_.empty()) return;
        fresh.swap(queued_);
        signalled_ = false;
      }
      // Those a lost connection left unanswered go first, in their order.
      fresh.insert(fresh.begin(), again_.begin(), again_.end());
      again_.clear();
      connectFailure_.clear();
      for (Waiter* waiter : fresh) send(*waiter);
      fresh.clear();
      flush();

      pollfd fds[2] = {{wake_, POLLIN, 0}, {socket(), static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0}};
      int wait = -1;
      if (!again_.empty())
        wait = 0;  // a write found the connection broken: those commands go again at once
      else if (!sent_.empty())
        wait = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(sent_.front().deadline - Clock::now()).count() + 1));
      const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, wait);
      if (ready < 0 && errno != EINTR) lose("redis: " + std::string(std::strerror(errno)), false);
      if (ready == 0 && !sent_.empty() && Clock::now() >= sent_.front().deadline) {
        // Redis stopped answering: this connection, and all it had in flight, goes.
        lose("redis: no answer in time", false);
        continue;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = read(wake_, &count, sizeof count);
      }
      if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) receive();
    }
  }

  int socket() const { return context_ ? context_->fd : -1; }

  void send(Waiter& waiter) {
    if (!context_) {
      // One try a round: when Redis cannot be reached, the others queued with this one are told
      // at once rather than each after a connect's time limit of its own.
      if (!connectFailure_.empty()) return finish(waiter, connectFailure_);
      try {
        context_ = connect_();
      } catch (const StoreError& error) {
        connectFailure_ = error.what();
        return finish(waiter, connectFailure_);
      }
      const int flags = fcntl(context_->fd, F_GETFL);
      reader_ = redisReaderCreate();
      if (flags < 0 || fcntl(context_->fd, F_SETFL, flags | O_NONBLOCK) != 0 || reader_ == nullptr) {
        disconnect();
        return finish(waiter, "redis: cannot set up a pipelined connection");
      }
    }
    for (const auto& arguments : *waiter.commands) {
      pointers_.clear();
      lengths_.clear();
      for (const auto& argument : arguments) {
        pointers_.push_back(argument.data());
        lengths_.push_back(argument.size());
      }
      char* command = nullptr;
      const int length =
          redisFormatCommandArgv(&command, static_cast<int>(arguments.size()), pointers_.data(), lengths_.data());
      if (length < 0) return finish(waiter, "redis: out of memory");
      out_.append(command, static_cast<std::size_t>(length));
      redisFreeCommand(command);
    }
    waiter.replies.clear();
    sent_.push_back({&waiter, Clock::now() + timeout_});
  }

  void flush() {
    while (context_ && !out_.empty()) {
      const ssize_t n = ::send(context_->fd, out_.data(), out_.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest when the socket takes it
      if (n <= 0) return lose("redis: " + std::string(std::strerror(errno)), true);
      out_.erase(0, static_cast<std::size_t>(n));
    }
  }

  void receive() {
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = recv(context_->fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return lose(n == 0 ? "redis: the server closed the connection" : "redis: " + std::string(std::strerror(errno)), true);
      if (redisReaderFeed(reader_, chunk, static_cast<std::size_t>(n)) != REDIS_OK)
        return lose("redis: unreadable answer", false);
      if (static_cast<std::size_t>(n) < sizeof chunk) break;
    }
    for (;;) {
      void* raw = nullptr;
      if (redisReaderGetReply(reader_, &raw) != REDIS_OK) return lose("redis: unreadable answer", false);
      if (raw == nullptr) return;
      if (sent_.empty()) {
        // An answer nobody asked for: the connection is out of step; nothing more it says is
        // to be believed.
        freeReplyObject(raw);
        return lose("redis: an answer nobody asked for", false);
      }
      Waiter& waiter = *sent_.front().waiter;
      waiter.replies.emplace_back(static_cast<redisReply*>(raw));
      if (waiter.replies.size() == waiter.commands->size()) {
        sent_.pop_front();
        waiter.answer();
      }
    }
  }

  // The connection is closed with everything it had in flight. After it broke (Redis restarted
  // or closed an idle connection) the unanswered commands go once more on a fresh one, each
  // caller's at most once: every command of the store may run twice without harm. After a time
  // out or a garbled answer they fail.
  void lose(const std::string& why, bool broken) {
    disconnect();
    for (const Sent& sent : sent_) {
      Waiter& waiter = *sent.waiter;
      if (broken && !waiter.retried) {
        waiter.retried = true;
        again_.push_back(&waiter);
      } else {
        finish(waiter, why);
      }
    }
    sent_.clear();
  }

  void finish(Waiter& waiter, const std::string& error) {
    waiter.error = error;
    waiter.replies.clear();
    waiter.answer();
  }

  void disconnect() {
    if (reader_ != nullptr) redisReaderFree(reader_);
    reader_ = nullptr;
    if (context_ != nullptr) redisFree(context_);
    context_ = nullptr;
    out_.clear();
  }

  const std::function<redisContext*()>& connect_;
  const std::chrono::milliseconds timeout_;
  // Only this lane's thread touches these.
  redisContext* context_ = nullptr;  // connected by hiredis, then read and written here
  redisReader* reader_ = nullptr;
  std::string out_;                 // formatted commands not yet taken by the socket
  std::deque<Sent> sent_;           // in the order sent, each waiting for its answers
  std::vector<Waiter*> again_;      // to send again on a fresh connection
  std::string connectFailure_;      // why this round's connect failed
  std::vector<const char*> pointers_;
  std::vector<std::size_t> lengths_;

  const int wake_;    // an eventfd: something was queued, or the lane stops
  std::mutex mutex_;  // guards the three below
  std::vector<Waiter*> queued_;
  bool signalled_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

RedisPipeline::RedisPipeline(std::function<redisContext*()> connect, std::chrono::milliseconds timeout, int lanes)
    : connect_(std::move(connect)) {
  for (int i = 0; i < std::max(1, lanes); ++i) lanes_.push_back(std::make_unique<Lane>(connect_, timeout));
  waiting_ = std::make_unique<std::atomic<std::size_t>[]>(lanes_.size());
}

RedisPipeline::~RedisPipeline() = default;

std::vector<Reply> RedisPipeline::run(const std::vector<std::vector<std::string>>& commands) {
  if (commands.empty()) return {};
  std::size_t bytes = 0;
  for (const auto& arguments : commands)
    for (const auto& argument : arguments) bytes += argument.size() + kBytesAround;
  // The first lane with room, so that under a light load every command goes on one connection,
  // which Redis serves at the least cost a command; under a heavier one the next lanes take the
  // rest, each about as much as Redis reads from a connection in one round of its loop.
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    const std::size_t load = waiting_[i].load(std::memory_order_relaxed);
    if (load < kRoom) {
      chosen = i;
      break;
    }
    if (load < waiting_[chosen].load(std::memory_order_relaxed)) chosen = i;
  }
  waiting_[chosen].fetch_add(bytes, std::memory_order_relaxed);
  struct Leave {
    std::atomic<std::size_t>& load;
    std::size_t bytes;
    ~Leave() { load.fetch_sub(bytes, std::memory_order_relaxed); }
  } leave{waiting_[chosen], bytes};
  Waiter waiter;
  waiter.commands = &commands;
  lanes_[chosen]->queue(waiter);
  waiter.wait();
  if (!waiter.error.empty()) throw StoreError(waiter.error);
  return std::move(waiter.replies);
}

}  // namespace kip::board
