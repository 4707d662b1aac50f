#pragma once
// The embedded store: one SQLite file in WAL mode. All writes go through one writer thread that
// commits whatever has queued up in a single transaction (group commit), so many concurrent posts
// share one sync to disk and each caller is answered only after its transaction is durable.
// Reads use their own connections and never wait for the writer.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/board/Store.h"

struct sqlite3;

namespace kip::board {

class SqliteStore final : public BoardStore {
 public:
  // Opens or creates the file; throws StoreError naming the file and the reason.
  explicit SqliteStore(std::filesystem::path file);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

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
  // The pending posts of this one process, in the order they came (those left pending by an
  // earlier run first): the in-process verifiers' queue.
  std::optional<Job> takeJob(const std::string& worker, std::chrono::milliseconds wait,
                             std::chrono::milliseconds stale) override;
  void jobDone(const Job& job) override;
  void stopJobs() override;
  std::string describe() const override;

 private:
  struct Write {
    std::function<void(sqlite3*)> apply;  // runs inside the batch's transaction
    std::promise<void> done;
  };
  class Reader;

  void runWrite(std::function<void(sqlite3*)> apply);
  void writerLoop();
  Reader borrowReader();

  std::filesystem::path file_;
  sqlite3* writerDb_ = nullptr;

  std::mutex writeMutex_;
  std::condition_variable writeReady_;
  std::deque<Write*> writes_;
  bool stopping_ = false;
  std::thread writer_;

  std::mutex jobsMutex_;
  std::condition_variable jobReady_;
  std::deque<std::int64_t> jobs_;
  bool jobsStopping_ = false;

  std::mutex readerMutex_;
  std::vector<sqlite3*> idleReaders_;
};

}  // namespace kip::board
