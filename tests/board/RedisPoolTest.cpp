// The Redis store's connections against a real redis-server: a connection whose command timed
// out or failed is never used again, so no answer meant for one command is ever read as the
// answer to a later one; commands of many threads pipelined on a few connections each get their
// own answers.
#include <hiredis/hiredis.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <optional>
#include <random>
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

// One command on a connection of the test's own, as an operator at redis-cli would: its answer's
// text (a string or a status), nothing for any other answer. An error answer fails the test.
std::optional<std::string> runRaw(int port, const std::vector<std::string>& arguments) {
  redisContext* context = redisConnect("127.0.0.1", port);
  EXPECT_TRUE(context && context->err == 0);
  if (!context || context->err != 0) {
    if (context) redisFree(context);
    return std::nullopt;
  }
  std::vector<const char*> pointers;
  std::vector<std::size_t> lengths;
  for (const auto& argument : arguments) {
    pointers.push_back(argument.data());
    lengths.push_back(argument.size());
  }
  auto* reply = static_cast<redisReply*>(
      redisCommandArgv(context, static_cast<int>(arguments.size()), pointers.data(), lengths.data()));
  EXPECT_TRUE(reply && reply->type != REDIS_REPLY_ERROR) << arguments.front();
  std::optional<std::string> text;
  if (reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS))
    text = std::string(reply->str, reply->len);
  if (reply) freeReplyObject(reply);
  redisFree(context);
  return text;
}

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

// Many threads share a few pipelined connections: every answer reaches the thread that asked,
// whatever else was in flight beside it.
TEST(RedisPool, ManyThreadsPostingAndReadingAtOnceEachGetTheirOwnAnswers) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 5s, 2);
  constexpr int kThreads = 24, kRounds = 60;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kThreads; ++i) ids.push_back(store.addPlayer("P" + std::to_string(i), "h" + std::to_string(i)));
  RedisRateLimiter limiter(store, 1e6, 1e6);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::int64_t me = ids[static_cast<std::size_t>(t)];
      for (int k = 1; k <= kRounds; ++k) {
        // Scores that no two threads share, rising for each player.
        const std::int64_t score = static_cast<std::int64_t>(k) * 1000 + t;
        PostOutcome outcome;
        const auto refused = k % 2 == 0 ? store.checkedPostScore(kBoard, me, "h" + std::to_string(t), limiter,
                                                                 "post:" + std::to_string(me), score, outcome)
                                        : WriteRefusal::None;
        if (k % 2 != 0) outcome = store.postScore(kBoard, me, score);
        if (refused != WriteRefusal::None || outcome.best != score || !outcome.improved) ++wrong;
        const auto record = store.findPlayer(me);
        if (!record || record->name != "P" + std::to_string(t)) ++wrong;
        const auto standing = store.standing(kBoard, me);
        if (!standing || standing->player != me || standing->score < score) ++wrong;
        // Another's token is refused for this player, and uses up nothing.
        if (store.checkedPostScore(kBoard, me, "h" + std::to_string((t + 1) % kThreads), limiter,
                                   "post:" + std::to_string(me), score + 1, outcome) != WriteRefusal::NotOwn)
          ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  const auto top = store.top(kBoard, kThreads);
  ASSERT_EQ(top.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(top.front().score, kRounds * 1000 + kThreads - 1);
  EXPECT_EQ(top.back().score, kRounds * 1000);
}

// Connections open on the Redis, counted on one of the test's own.
int connectedClients(int port) {
  const std::optional<std::string> text = runRaw(port, {"INFO", "clients"});
  const auto at = text ? text->find("connected_clients:") : std::string::npos;
  return at == std::string::npos ? -1 : std::stoi(text->substr(at + 18));
}

// A light load goes on one connection; commands large enough to fill it spread over the others,
// and every answer, a large one too, still reaches the thread that asked.
TEST(RedisPool, LargeCommandsSpreadOverTheLanesAndEachGetsItsOwnAnswer) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 5s, 3);
  constexpr int kThreads = 12, kRounds = 8;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kThreads; ++i) ids.push_back(store.addPlayer("P" + std::to_string(i), "h" + std::to_string(i)));
  for (const std::int64_t id : ids) ASSERT_TRUE(store.findPlayer(id));
  const int light = connectedClients(redis.port());

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::int64_t me = ids[static_cast<std::size_t>(t)];
      std::mt19937 random(static_cast<unsigned>(t));
      for (int k = 0; k < kRounds; ++k) {
        // Bytes that do not compress: each recording is kept about as large as it is.
        std::string recording(48 * 1024, '\0');
        for (char& c : recording) c = static_cast<char>(random());
        const PostRecord post =
            store.submitPost(kBoard, me, k, "game-" + std::to_string(t) + "-" + std::to_string(k), recording);
        const auto back = store.findPost(post.id);
        if (!back || back->player != me || back->score != k || back->recording != recording) ++wrong;
        const auto record = store.findPlayer(me);
        if (!record || record->name != "P" + std::to_string(t)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(connectedClients(redis.port()), light);
}

// What an operator may do to a running Redis: close every client's connection, or empty its
// script cache. The next command of each kind still gets its right answer.
TEST(RedisPool, CommandsGoOnAfterRedisClosesConnectionsOrForgetsScripts) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 2s);
  const std::int64_t ada = store.addPlayer("Ada", "hash-of-ada");
  RedisRateLimiter limiter(store, 1000, 1000);
  std::int64_t score = 100;
  const auto postAndRead = [&](const char* after) {
    score += 10;
    EXPECT_EQ(store.postScore(kBoard, ada, score).best, score) << after;
    PostOutcome outcome;
    score += 10;
    EXPECT_EQ(store.checkedPostScore(kBoard, ada, "hash-of-ada", limiter, "post:ada", score, outcome), WriteRefusal::None)
        << after;
    EXPECT_EQ(outcome.best, score) << after;
    const auto record = store.findPlayer(ada);
    ASSERT_TRUE(record) << after;
    EXPECT_EQ(record->name, "Ada") << after;
    const auto standing = store.standing(kBoard, ada);
    ASSERT_TRUE(standing) << after;
    EXPECT_EQ(standing->score, score) << after;
  };
  postAndRead("at first");
  const std::vector<std::string> flush{"SCRIPT", "FLUSH"}, kill{"CLIENT", "KILL", "TYPE", "normal"};
  const std::vector<std::pair<const char*, std::vector<std::vector<std::string>>>> disturbances = {
      {"SCRIPT FLUSH", {flush}},
      {"CLIENT KILL TYPE normal", {kill}},
      {"both", {flush, kill}},
  };
  for (const auto& [what, commands] : disturbances) {
    for (const auto& command : commands) runRaw(redis.port(), command);
    postAndRead(what);
  }
}

// The text of one field of a hash, read on a connection of the test's own; nothing when absent.
std::optional<std::string> hashField(int port, const std::string& key, const std::string& field) {
  return runRaw(port, {"HGET", key, field});
}

// A queued post keeps its recording compressed, and gives it back byte for byte to the verifier;
// one kept as plain text (before they were compressed) reads as it was; a verdict drops either.
TEST(RedisRecordings, AQueuedRecordingIsKeptCompressedAndComesBackWhole) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 2s);
  const std::int64_t ada = store.addPlayer("Ada", "hash-of-ada");
  std::string text = "# kip recording\nrecording 2\nversion 0.1.0\n";
  for (int frame = 0; frame < 3000; ++frame)
    text += std::to_string(frame * 0.0166) + " move " + std::to_string(900 + frame % 37) + " 540\n";
  text += std::string("\0binary\xff", 9) + "\nend 3000 0123456789abcdef\n";
  const PostRecord post = store.submitPost(kBoard, ada, 1234, "hash-of-the-game", text);
  ASSERT_EQ(post.state, PostState::Pending);
  const std::string key = "kip:post:" + std::to_string(post.id);
  const auto packed = hashField(redis.port(), key, "packed");
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), text.size() / 3);
  EXPECT_FALSE(hashField(redis.port(), key, "recording"));
  const auto read = store.findPost(post.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->recording, text);
  EXPECT_EQ(read->score, 1234);

  // A post from before, its recording in plain text.
  const std::string older = "kip:post:" + std::to_string(post.id + 100);
  runRaw(redis.port(), {"HSET", older, "board", kBoard, "player", std::to_string(ada), "score", "77", "state", "pending",
                        "reason", "", "recording", text});
  const auto old = store.findPost(post.id + 100);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->recording, text);

  for (const std::int64_t id : {post.id, post.id + 100}) {
    EXPECT_TRUE(store.finishPost(id, true, ""));
    for (const char* field : {"packed", "recording"})
      EXPECT_FALSE(hashField(redis.port(), "kip:post:" + std::to_string(id), field)) << id << ' ' << field;
  }
  const auto top = store.top(kBoard, 10);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].score, 1234);

  // A kept recording that no longer unpacks is the store's fault, said as such: never a replay
  // of nothing that would refuse the player's game.
  runRaw(redis.port(), {"HSET", key, "state", "pending", "packed", "not zlib"});
  EXPECT_THROW(store.findPost(post.id), StoreError);
}

// A board an older kip-board kept, each best in the board's hash player -> member: it reads as
// it was, and each player's best moves into the player's hash at the player's next post or
// verdict, by whichever path, with the board's sequence going on where it was.
TEST(RedisUpgrade, BestsKeptInTheBoardsHashReadAndMoveOnTheNextPost) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 2s);
  const std::string prefix = "kip:board:{" + std::string(kBoard) + "}:";
  struct Old {
    const char* name;
    std::int64_t best;
    std::int64_t id = 0;
  };
  std::vector<Old> olds{{"Ada", 500}, {"Bob", 700}, {"Cy", 300}};
  int seq = 0;
  for (Old& old : olds) {
    old.id = store.addPlayer(old.name, std::string("hash-of-") + old.name);
    char tail[17];
    std::snprintf(tail, sizeof tail, "%016x", ++seq);
    const std::string member = RedisStore::orderKey(old.best) + tail + std::to_string(old.id);
    runRaw(redis.port(), {"ZADD", prefix + "rank", "0", member});
    runRaw(redis.port(), {"HSET", prefix + "best", std::to_string(old.id), member});
  }
  runRaw(redis.port(), {"SET", prefix + "seq", std::to_string(seq)});
  const std::int64_t ada = olds[0].id, bob = olds[1].id, cy = olds[2].id;
  const auto movedOver = [&](std::int64_t player) {
    return !hashField(redis.port(), prefix + "best", std::to_string(player)) &&
           hashField(redis.port(), "kip:player:" + std::to_string(player), "best:" + std::string(kBoard));
  };

  auto standing = store.standing(kBoard, ada);
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->score, 500);
  EXPECT_EQ(standing->rank, 2);
  EXPECT_EQ(standing->name, "Ada");
  EXPECT_FALSE(movedOver(ada));

  // A lower score through the checked path: the old best holds, and moves.
  RedisRateLimiter limiter(store, 1, 5);
  PostOutcome outcome;
  ASSERT_EQ(store.checkedPostScore(kBoard, ada, "hash-of-Ada", limiter, "post:" + std::to_string(ada), 400, outcome),
            WriteRefusal::None);
  EXPECT_EQ(outcome.best, 500);
  EXPECT_EQ(outcome.rank, 2);
  EXPECT_FALSE(outcome.improved);
  EXPECT_TRUE(movedOver(ada));

  // A higher one through the plain path replaces the old member.
  outcome = store.postScore(kBoard, bob, 800);
  EXPECT_EQ(outcome.best, 800);
  EXPECT_EQ(outcome.rank, 1);
  EXPECT_TRUE(outcome.improved);
  EXPECT_TRUE(movedOver(bob));

  // A verdict on a verified post.
  const PostRecord post = store.submitPost(kBoard, cy, 900, "hash-of-cys-game", "a recording");
  ASSERT_TRUE(store.finishPost(post.id, true, ""));
  EXPECT_TRUE(movedOver(cy));

  // A new player ties Ada: both share the rank, Ada first, as the earlier post.
  const std::int64_t dan = store.addPlayer("Dan", "hash-of-Dan");
  outcome = store.postScore(kBoard, dan, 500);
  EXPECT_EQ(outcome.rank, 3);
  outcome = store.postScore(kBoard, ada, 450);
  EXPECT_EQ(outcome.best, 500);
  EXPECT_EQ(outcome.rank, 3);

  const auto top = store.top(kBoard, 10);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{cy, 900}, {bob, 800}, {ada, 500}, {dan, 500}};
  ASSERT_EQ(top.size(), expected.size());
  for (std::size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i].player, expected[i].first) << i;
    EXPECT_EQ(top[i].score, expected[i].second) << i;
  }
  EXPECT_EQ(top[3].rank, 3);
  standing = store.standing(kBoard, cy);
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->score, 900);
  EXPECT_EQ(standing->rank, 1);
  EXPECT_EQ(standing->name, "Cy");
}

// Every bucket takes its burst and then refuses, whatever its name: a player's, kept in the
// player's hash, shared by the checked posts and the plain takes; any other name, kept apart.
TEST(RedisBuckets, EachBucketTakesItsBurstThenRefuses) {
  KIP_SKIP_WITHOUT_REDIS(Backend::Redis);
  testkit::TempDir dir;
  testkit::RedisServer redis(dir.path());
  RedisStore store(RedisAddress{"127.0.0.1", redis.port()}, "kip:", 2s);
  const std::int64_t ada = store.addPlayer("Ada", "hash-of-Ada");
  const std::string own = std::to_string(ada);
  RedisRateLimiter limiter(store, 0.001, 2);
  const std::vector<std::string> keys{"post:" + own, "name:" + own, "sign-in:127.0.0.1", "post:0" + own, "post:",
                                      "post:99999999999999999999"};
  for (const std::string& key : keys) {
    EXPECT_TRUE(limiter.allow(key)) << key;
    EXPECT_TRUE(limiter.allow(key)) << key;
    EXPECT_FALSE(limiter.allow(key)) << key;
  }
  // However slowly a bucket refills, its burst is all there is.
  RedisRateLimiter slowest(store, 1e-300, 2);
  for (const std::string key : {"post:999", "sign-in:10.0.0.1"}) {
    EXPECT_TRUE(slowest.allow(key)) << key;
    EXPECT_TRUE(slowest.allow(key)) << key;
    EXPECT_FALSE(slowest.allow(key)) << key;
  }
  // The posts' bucket is spent: a checked post is refused before it writes.
  PostOutcome outcome;
  EXPECT_EQ(store.checkedPostScore(kBoard, ada, "hash-of-Ada", limiter, "post:" + own, 10, outcome),
            WriteRefusal::TooMany);
  EXPECT_FALSE(store.standing(kBoard, ada));
  // A fresh player's checked posts take from the same bucket as its plain takes.
  const std::int64_t bob = store.addPlayer("Bob", "hash-of-Bob");
  const std::string bobs = "post:" + std::to_string(bob);
  EXPECT_TRUE(limiter.allow(bobs));
  EXPECT_EQ(store.checkedPostScore(kBoard, bob, "hash-of-Bob", limiter, bobs, 10, outcome), WriteRefusal::None);
  EXPECT_EQ(store.checkedPostScore(kBoard, bob, "hash-of-Bob", limiter, bobs, 20, outcome), WriteRefusal::TooMany);
  EXPECT_EQ(store.checkedPostScore(kBoard, bob, "not-bobs", limiter, bobs, 20, outcome), WriteRefusal::NotOwn);
  const auto standing = store.standing(kBoard, bob);
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->score, 10);
}

}  // namespace
}  // namespace kip::board::test
