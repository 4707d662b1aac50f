#pragma once
// The shared store: Redis, for several kip-board processes serving one set of boards. Each board
// is one sorted set whose members all have score 0 and sort by their text: a fixed-width key that
// puts higher scores first, then the sequence number of the post, then the player. Redis's own
// scores are doubles and would round 64-bit scores above 2^53; ordering by text keeps every rank
// exact over the whole 64-bit range. A post runs as one Lua script, so concurrent posts from any
// number of processes see and leave a consistent board.
//
// A player's hash holds, beside the name and the token's hash, the player's best member on each
// board and the player's rate-limit buckets: a post's checks and its best are one read and one
// write of that hash. The keys of one board carry the board in a hash tag ({...}); a post's
// script also writes the player's hash, so the store serves from one Redis node, not a Cluster.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/board/RateLimiter.h"
#include "server/board/RedisPipeline.h"
#include "server/board/Store.h"

struct redisContext;

namespace kip::board {

struct LuaScript;

struct RedisAddress {
  std::string host;
  int port = 6379;
};

// "redis://HOST:PORT" (port optional); nothing when the text is not of that form.
std::optional<RedisAddress> parseRedisUrl(const std::string& url);

class RedisStore final : public BoardStore {
 public:
  // Connects once to check the server is there; throws StoreError with the reason. A connect or
  // command that takes longer than `timeout` fails with StoreError. The commands of all threads
  // go pipelined on `lanes` connections (RedisPipeline); a worker's blocking wait for a job has
  // a connection of its own.
  explicit RedisStore(RedisAddress address, std::string keyPrefix = "kip:",
                      std::chrono::milliseconds timeout = std::chrono::seconds(2), int lanes = kLanes);
  static constexpr int kLanes = 4;
  ~RedisStore() override;
  RedisStore(const RedisStore&) = delete;
  RedisStore& operator=(const RedisStore&) = delete;

  std::int64_t addPlayer(const std::string& name, const std::string& tokenHash) override;
  std::optional<PlayerRecord> findPlayer(std::int64_t id) override;
  bool renamePlayer(std::int64_t id, const std::string& name) override;
  PostOutcome postScore(const std::string& board, std::int64_t player, std::int64_t score) override;
  std::vector<Standing> top(const std::string& board, int n) override;
  std::optional<Standing> standing(const std::string& board, std::int64_t player) override;
  PostRecord submitPost(const std::string& board, std::int64_t player, std::int64_t score,
                        const std::string& recordingHash, const std::string& recording) override;
  PostRecord refusePost(const std::string& board, std::int64_t player, std::int64_t score,
                        const std::string& reason) override;
  bool finishPost(std::int64_t post, bool verified, const std::string& reason) override;
  std::optional<PostRecord> findPost(std::int64_t post) override;
  std::vector<PostRecord> recentPosts(const std::string& board, std::int64_t player, int n) override;
  // Jobs go through a Redis stream read by the consumer group "verifiers": any number of worker
  // processes on any machines take them; one a dead worker left is claimed by the next after
  // `stale` (XAUTOCLAIM).
  std::optional<Job> takeJob(const std::string& worker, std::chrono::milliseconds wait,
                             std::chrono::milliseconds stale) override;
  void jobDone(const Job& job) override;
  // With this store's own shared buckets, the checks and the post are one script: one round trip.
  WriteRefusal checkedPostScore(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                Limiter& limiter, const std::string& bucket, std::int64_t score,
                                PostOutcome& outcome) override;
  WriteRefusal checkedSubmitPost(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                 Limiter& limiter, const std::string& bucket, std::int64_t score,
                                 const std::string& recordingHash, const std::string& recording,
                                 const std::string& packed, PostRecord& post) override;
  std::string describe() const override;

  // The text key that sorts higher scores first; exposed for tests of the ordering.
  static std::string orderKey(std::int64_t score);

  // Takes one action from a bucket kept in Redis (see RateLimiter), timed by Redis's clock. A
  // player's bucket ("post:ID", "name:ID") is kept in the player's hash.
  bool takeFromBucket(const std::string& key, double perSecond, double burst);

 private:
  class Connection;
  friend class Connection;

  Connection borrow();
  redisContext* connect() const;
  // Through the pipeline; a Redis error answer throws StoreError.
  Reply call(const std::vector<std::string>& arguments);
  std::vector<Reply> callAll(const std::vector<std::vector<std::string>>& commands);
  // EVALSHA, and EVAL when Redis does not know the script. `arguments`: the number of keys, the
  // keys, the other arguments.
  Reply eval(const LuaScript& script, std::vector<std::string> arguments);
  std::string boardKey(const std::string& board, const char* part) const;
  std::string playerKey(std::int64_t id) const;
  std::string postKey(std::int64_t post) const;
  static std::string bestField(const std::string& board);  // in the player's hash
  // Where a bucket is kept: the hash, its field, and the player whose hash it is (0: none).
  struct BucketPlace {
    std::string key, field;
    std::int64_t player = 0;
  };
  BucketPlace bucketPlace(const std::string& bucket) const;

  RedisAddress address_;
  std::string prefix_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::vector<redisContext*> idle_;  // for blocking commands, one thread at a time on each
  RedisPipeline pipeline_;           // last: its lanes connect through this store until they stop
};

// Post buckets shared by every process on one Redis store.
class RedisRateLimiter final : public Limiter {
 public:
  RedisRateLimiter(RedisStore& store, double perSecond, double burst)
      : store_(store), perSecond_(perSecond), burst_(burst) {}
  bool allow(const std::string& key) override { return store_.takeFromBucket(key, perSecond_, burst_); }
  RedisStore& store() const { return store_; }
  double perSecond() const { return perSecond_; }
  double burst() const { return burst_; }

 private:
  RedisStore& store_;
  double perSecond_;
  double burst_;
};

}  // namespace kip::board
