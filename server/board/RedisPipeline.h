#pragma once
// Commands from many threads carried to Redis on a few connections, pipelined: each connection
// has a thread of its own that sends what is queued as it comes, many callers' commands in one
// write, and reads the answers back in order. Redis then reads and answers many commands per system call
// instead of one, which is most of what a post costs it; a thread that asks waits only for its
// own answers.
//
// Never for a blocking command (XREADGROUP BLOCK, BLPOP): it would hold every command queued
// behind it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace kip::board {

struct ReplyFree {
  void operator()(redisReply* reply) const;
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

class RedisPipeline {
 public:
  // `connect` opens a connection, or throws StoreError with the reason; `lanes` connections
  // (each with a thread) are opened as they are first needed: a caller takes the first lane
  // that has room, so the later ones are used only under load. A command not answered within
  // `timeout` fails.
  RedisPipeline(std::function<redisContext*()> connect, std::chrono::milliseconds timeout, int lanes);
  ~RedisPipeline();  // the commands queued are answered first
  RedisPipeline(const RedisPipeline&) = delete;
  RedisPipeline& operator=(const RedisPipeline&) = delete;

  // Sends the commands together and in order, each given as separate arguments (never formatted
  // into a command line, so no value can change the command), and gives their answers in the
  // same order, Redis's error answers among them. Throws StoreError when the connection fails or
  // times out; a connection that did is closed with everything it had in flight, so no answer
  // meant for one caller ever reaches another. A connection that broke (Redis restarted) is
  // replaced and the unanswered commands sent once more.
  std::vector<Reply> run(const std::vector<std::vector<std::string>>& commands);

 private:
  struct Waiter;
  class Lane;
  std::function<redisContext*()> connect_;  // before the lanes, which use it until they stop
  // Redis reads a connection's commands at most 16 KB at a time, one read a round of its loop,
  // and syncs its append-only file once a round. Under load about half of what a lane's callers
  // wait for is being answered while the other half waits to be read: a lane is full when they
  // wait for twice that much. The bytes of a command beside its arguments' own, about.
  static constexpr std::size_t kRoom = 32 * 1024;
  static constexpr std::size_t kBytesAround = 8;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::unique_ptr<std::atomic<std::size_t>[]> waiting_;  // bytes of the commands waiting on each lane
};

}  // namespace kip::board
