// The Redis store's pooled connections against a real redis-server: a connection whose command
// timed out or failed never comes back to the pool, so no answer meant for one command is ever
// read as the answer to a later one.
#include <hiredis/hiredis.h>
#include <signal.h>

#include <functional>
#include <thread>

#include "server/board/RedisStore.h"
#include "tests/board/BoardFixture.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;

// Stops the Redis process for as long as it lives: commands sent meanwhile wait in the socket
// and are answered once it goes on.
class PausedRedis {
 public:
  explicit PausedRedis(testkit::RedisServer& redis) : redis_(redis) { redis_.process().signal(SIGSTOP); }
  ~PausedRedis() { redis_.process().signal(SIGCONT); }

 private:
  testkit::RedisServer& redis_;
};

void setRaw(int port, const std::string& key, const std::string& value) {
  redisContext* context = redisConnect("127.0.0.1", port);
  ASSERT_TRUE(context && context->err == 0);
  auto* reply = static_cast<redisReply*>(redisCommand(context, "SET %b %b", key.data(), key.size(), value.data(), value.size()));
  ASSERT_TRUE(reply && reply->type == REDIS_REPLY_STATUS);
  freeReplyObject(reply);
  redisFree(context);
}

TEST(RedisPool, ACommandThatTimedOutOrFailedLeavesNoAnswerForTheNext) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 300ms);
  const std::int64_t ada = store.addPlayer("Ada", "hash-of-ada");
  const std::int64_t bob = store.addPlayer("Bob", "hash-of-bob");
  store.postScore(kBoard, ada, 500);
  store.postScore(kBoard, bob, 300);
  // A player record of the wrong type: reading it is a Redis error, not a timeout.
  const std::int64_t broken = bob + 1000;
  setRaw(redis.port(), "kip:player:" + std::to_string(broken), "not a hash");

  // Each way to spoil a command, then commands whose answers would be mistaken for the spoilt
  // one's if its connection came back.
  const struct {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"a player read that timed out",
       [&] {
         PausedRedis paused(redis);
         EXPECT_THROW(store.findPlayer(ada), StoreError);
       }},
      {"a top list that timed out",
       [&] {
         PausedRedis paused(redis);
         EXPECT_THROW(store.top(kBoard, 10), StoreError);
       }},
      {"a standing that timed out",
       [&] {
         PausedRedis paused(redis);
         EXPECT_THROW(store.standing(kBoard, ada), StoreError);
       }},
      {"a read that Redis refused", [&] { EXPECT_THROW(store.findPlayer(broken), StoreError); }},
  };
  for (const auto& c : cases) {
    c.spoil();
    // Redis goes on and answers what was sent while it stood still; those answers must reach
    // nobody.
    std::this_thread::sleep_for(100ms);
    for (int round = 0; round < 3; ++round) {
      const auto bobRecord = store.findPlayer(bob);
      ASSERT_TRUE(bobRecord) << c.what;
      EXPECT_EQ(bobRecord->name, "Bob") << c.what;
      EXPECT_EQ(bobRecord->tokenHash, "hash-of-bob") << c.what;
      const auto standing = store.standing(kBoard, bob);
      ASSERT_TRUE(standing) << c.what;
      EXPECT_EQ(standing->score, 300) << c.what;
      EXPECT_EQ(standing->rank, 2) << c.what;
      const auto top = store.top(kBoard, 10);
      ASSERT_EQ(top.size(), 2u) << c.what;
      EXPECT_EQ(top[0].name, "Ada") << c.what;
      EXPECT_FALSE(store.findPlayer(bob + 500)) << c.what;
    }
  }
}

TEST(RedisPool, ManyThreadsAfterTimeoutsEachGetTheirOwnAnswers) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 300ms);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(store.addPlayer("P" + std::to_string(i), "h" + std::to_string(i)));
  // Fill the pool with many connections, then time them all out at once.
  {
    PausedRedis paused(redis);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
      threads.emplace_back([&, i] { EXPECT_THROW(store.findPlayer(ids[static_cast<std::size_t>(i)]), StoreError); });
    for (auto& thread : threads) thread.join();
  }
  std::this_thread::sleep_for(100ms);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) {
        const std::size_t i = static_cast<std::size_t>((t * 7 + k) % 16);
        const auto record = store.findPlayer(ids[i]);
        if (!record || record->name != "P" + std::to_string(i)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kip::board::test
