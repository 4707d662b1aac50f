// A pending post whose kept recording was damaged in the store, against each store and the real
// kip-verify: the verifiers refuse it once, with a reason in plain words, and are done with it; no
// worker is ever handed its job again.
#include <hiredis/hiredis.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "server/board/RedisStore.h"
#include "server/board/SqliteStore.h"
#include "server/board/Verifiers.h"
#include "tests/board/BoardFixture.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path verifierProgram() { return std::filesystem::path(KIP_BINARY).parent_path() / "kip-verify"; }

// Bytes of the store's own that no reader can take back as the recording.
void damageInRedis(int port, std::int64_t post) {
  redisContext* context = redisConnect("127.0.0.1", port);
  ASSERT_TRUE(context && context->err == 0);
  const std::string key = "kip:post:" + std::to_string(post);
  auto* reply = static_cast<redisReply*>(redisCommand(context, "HSET %b packed %s", key.data(), key.size(), "not zlib"));
  ASSERT_TRUE(reply && reply->type == REDIS_REPLY_INTEGER);
  freeReplyObject(reply);
  redisFree(context);
}

void damageInSqlite(const std::filesystem::path& file, std::int64_t post) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  const std::string sql = "UPDATE posts SET recording = x'00ff9a17' WHERE id = " + std::to_string(post);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
}

class DamagedRecordings : public testing::TestWithParam<Backend> {};

TEST_P(DamagedRecordings, AreRefusedOnceWithAReasonAndNeverHandedOutAgain) {
  KIP_SKIP_WITHOUT_REDIS(GetParam());
  testkit::TempDir dir;
  std::unique_ptr<testkit::RedisServer> redis;
  std::unique_ptr<BoardStore> store;
  const auto file = dir.path() / "board.sqlite";
  if (GetParam() == Backend::Redis) {
    redis = std::make_unique<testkit::RedisServer>(dir.path());
    store = std::make_unique<RedisStore>(RedisAddress{"127.0.0.1", redis->port()}, "kip:", 2s);
  } else {
    store = std::make_unique<SqliteStore>(file);
  }
  const std::int64_t ada = store->addPlayer("Ada", "hash-of-ada");
  const PostRecord post =
      store->submitPost(kBoard, ada, 1234, "hash-of-the-game", "# kip recording\nrecording 2\nversion 0.1.0\n");
  ASSERT_EQ(post.state, PostState::Pending);
  if (redis) damageInRedis(redis->port(), post.id);
  else damageInSqlite(file, post.id);

  std::atomic<int> told{0};
  {
    // Jobs left unacknowledged go out again after 100 ms: a damaged one kept would come back often.
    VerifierSettings settings{verifierProgram(), 1, 100ms, "test", [&](const PostRecord& finished, bool verified) {
                                if (finished.id == post.id && !verified) ++told;
                              }};
    VerifierPool pool(*store, settings);
    // Until its verdict, the post reads as damaged in Redis: still pending.
    const auto pending = [&] {
      try {
        return store->findPost(post.id)->state == PostState::Pending;
      } catch (const DamagedRecording&) {
        return true;
      }
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (pending() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pool.finished(), 1u);
  }
  const auto after = store->findPost(post.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->state, PostState::Refused);
  // Redis cannot unpack what it kept; SQLite keeps the bytes as they came, which kip-verify reads
  // and refuses as damaged.
  EXPECT_NE(after->reason.find(redis ? kDamagedRecordingReason : "the recording is damaged"), std::string::npos)
      << after->reason;
  EXPECT_TRUE(after->recording.empty());
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(store->takeJob("a-late-worker", 100ms, 0ms));
  EXPECT_FALSE(store->standing(kBoard, ada));
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedRecordings, testing::Values(Backend::Sqlite, Backend::Redis), backendName);

}  // namespace
}  // namespace kip::board::test
