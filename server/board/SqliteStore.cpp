/*
 * Keeps players, best scores and posts in one SQLite file. Changes are handed as callbacks to a
 * single writer thread, which commits whatever has queued up as one transaction and then wakes the
 * callers. Reads run on the calling thread with a pooled connection, beside the writer. Posts
 * waiting for verification are pending rows in the file, mirrored by an in-memory queue of their
 * ids: submitPost fills it, takeJob empties it, and finishPost settles the row and, if verified,
 * puts the score on the board.
 */
#include "server/board/SqliteStore.h"

#include <sqlite3.h>

#include <utility>

namespace kip::board {
namespace {

// Scores keeps one row per player and board: the best score and the sequence number of the post
// that set it, which orders equal scores by who reached them first.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS scores (
  board TEXT NOT NULL,
  player INTEGER NOT NULL REFERENCES players(id),
  score INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (board, player)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS scores_order ON scores (board, score DESC, seq);
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO counters VALUES ('seq', 0);
CREATE TABLE IF NOT EXISTS posts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  board TEXT NOT NULL,
  player INTEGER NOT NULL REFERENCES players(id),
  score INTEGER NOT NULL,
  state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  recording BLOB
);
CREATE INDEX IF NOT EXISTS posts_by_player ON posts (board, player, id);
CREATE INDEX IF NOT EXISTS posts_pending ON posts (state, id);
CREATE TABLE IF NOT EXISTS recordings (hash TEXT PRIMARY KEY, post INTEGER NOT NULL) WITHOUT ROWID;
)sql";

// Reads back the names stateName writes; a text it doesn't know counts as pending.
PostState stateFrom(const std::string& name) {
  return name == "verified" ? PostState::Verified : name == "refused" ? PostState::Refused : PostState::Pending;
}

// Owns one prepared statement and finalizes it on scope exit. Parameters are numbered from 1,
// result columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // When preparing fails SQLite leaves the statement null, so throwing here, where the
    // destructor won't run, leaks nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail("prepare");
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so callers may bind temporaries such
    // as std::string(stateName(...)). The explicit size keeps zero bytes inside the value.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // True while there is a row to read.
  bool step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail("step");
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string text(int column) const {
    // The text is fetched before its size because fetching may convert the value, and the byte
    // count must describe the converted form. A NULL column, such as a finished post's recording,
    // becomes an empty string.
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return chars ? std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    // The message is the connection's latest error, so this has to run before another call on the
    // same connection.
    throw StoreError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw StoreError("sqlite: " + reason);
  }
}

// NOMUTEX leaves out SQLite's own lock on the connection, so a connection must be used by one
// thread at a time. The writer thread has its own and each Reader holds one exclusively.
sqlite3* openConnection(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
  if (code != SQLITE_OK) {
    // A failed open can still hand back a handle: its message is copied first, then the handle is
    // closed.
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    throw StoreError("cannot open '" + file.string() + "': " + reason);
  }
  // Waits up to five seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// Counts strictly higher scores, so one plus the result is a rank that ties share, in agreement
// with assignRanks.
std::int64_t countAbove(sqlite3* db, const std::string& board, std::int64_t score) {
  Statement count(db, "SELECT COUNT(*) FROM scores WHERE board = ?1 AND score > ?2");
  count.bind(1, board).bind(2, score);
  count.step();
  return count.integer(0);
}

}  // namespace

const char* stateName(PostState state) {
  return state == PostState::Verified ? "verified" : state == PostState::Refused ? "refused" : "pending";
}

// Expects the list to begin at the top of the board. Scores 90, 80, 80, 70 get ranks 1, 2, 2, 4: a
// tie copies the rank before it, and the next lower score takes its position in the list.
void assignRanks(std::vector<Standing>& inBoardOrder) {
  for (std::size_t i = 0; i < inBoardOrder.size(); ++i) {
    const bool tied = i > 0 && inBoardOrder[i].score == inBoardOrder[i - 1].score;
    inBoardOrder[i].rank = tied ? inBoardOrder[i - 1].rank : static_cast<std::int64_t>(i) + 1;
  }
}

// A read connection, handed back to the pool when done.
class SqliteStore::Reader {
 public:
  Reader(SqliteStore& store, sqlite3* db) : store_(store), db_(db) {}
  ~Reader() {
    // Statements on this connection must be finalized before it goes back. Methods declare the
    // reader first, so their statements are destroyed before it.
    std::lock_guard lock(store_.readerMutex_);
    store_.idleReaders_.push_back(db_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  sqlite3* db() const { return db_; }

 private:
  SqliteStore& store_;
  sqlite3* db_;
};

SqliteStore::SqliteStore(std::filesystem::path file) : file_(std::move(file)) {
  writerDb_ = openConnection(file_);
  // A constructor that throws doesn't run the destructor, so the connection is closed by hand.
  try {
    // WAL lets readers go on while the writer commits. The mode is stored in the file, so read
    // connections needn't set it.
    execute(writerDb_, "PRAGMA journal_mode=WAL");
    // FULL: a commit is on disk before the post is answered, even if the machine loses power.
    execute(writerDb_, "PRAGMA synchronous=FULL");
    // This setting belongs to the connection, and the writer's is the one that inserts. It makes a
    // score or post for an unknown player fail.
    execute(writerDb_, "PRAGMA foreign_keys=ON");
    execute(writerDb_, kSchema);
  } catch (const StoreError& error) {
    sqlite3_close_v2(writerDb_);
    throw StoreError("cannot use '" + file_.string() + "': " + error.what());
  }
  // The posts a stopped service left pending wait for a verifier again.
  {
    Statement pending(writerDb_, "SELECT id FROM posts WHERE state = 'pending' ORDER BY id");
    while (pending.step()) jobs_.push_back(pending.integer(0));
  }
  // Started last, since from here on writerDb_ belongs to the writer thread.
  writer_ = std::thread([this] { writerLoop(); });
}

SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(writeMutex_);
    stopping_ = true;
  }
  writeReady_.notify_all();
  {
    std::lock_guard lock(jobsMutex_);
    jobsStopping_ = true;
  }
  jobReady_.notify_all();
  // The writer commits what is still queued before it ends, so callers waiting in runWrite get
  // their answer. The connections can be closed only after that.
  writer_.join();
  for (sqlite3* db : idleReaders_) sqlite3_close_v2(db);
  sqlite3_close_v2(writerDb_);
}

std::string SqliteStore::describe() const { return "sqlite " + file_.string(); }

// The pool grows to the largest number of reads that ran at once; connections stay open for reuse
// until the store is destroyed.
SqliteStore::Reader SqliteStore::borrowReader() {
  {
    std::lock_guard lock(readerMutex_);
    if (!idleReaders_.empty()) {
      sqlite3* db = idleReaders_.back();
      idleReaders_.pop_back();
      return Reader(*this, db);
    }
  }
  // Opened with the mutex released, so a slow open doesn't hold up other readers.
  return Reader(*this, openConnection(file_));
}

// Blocks until the batch holding this write has committed or failed. The queue keeps a pointer to
// a local, and callbacks capture the caller's locals by reference; both stay valid because of that
// wait. A callback must not call this itself: the writer thread would wait for its own answer
// forever.
void SqliteStore::runWrite(std::function<void(sqlite3*)> apply) {
  Write write{std::move(apply), {}};
  std::future<void> done = write.done.get_future();
  {
    std::lock_guard lock(writeMutex_);
    // Checked under the lock the writer uses to decide to end; a write queued after that would
    // never be answered.
    if (stopping_) throw StoreError("store is closing");
    writes_.push_back(&write);
  }
  writeReady_.notify_one();
  done.get();  // rethrows what the write threw
}

void SqliteStore::writerLoop() {
  std::vector<Write*> batch;
  for (;;) {
    {
      std::unique_lock lock(writeMutex_);
      writeReady_.wait(lock, [this] { return stopping_ || !writes_.empty(); });
      if (writes_.empty()) return;  // stopping, nothing left to commit
      // Takes all that is waiting and releases the lock, so new writes gather for the next batch
      // while this one goes to disk. Many concurrent posts thus share one disk sync.
      batch.assign(writes_.begin(), writes_.end());
      writes_.clear();
    }
    // One transaction for the batch; each write in its own savepoint, so one that fails is
    // undone alone and the others still commit.
    std::vector<std::exception_ptr> failures(batch.size());
    std::exception_ptr batchFailure;
    try {
      // IMMEDIATE takes the write lock at the start, so what a callback reads can't be changed by
      // another connection before it writes.
      execute(writerDb_, "BEGIN IMMEDIATE");
      for (std::size_t i = 0; i < batch.size(); ++i) {
        execute(writerDb_, "SAVEPOINT one");
        try {
          batch[i]->apply(writerDb_);
          execute(writerDb_, "RELEASE one");
        } catch (...) {
          failures[i] = std::current_exception();
          // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it,
          // so the next write can reuse the name.
          execute(writerDb_, "ROLLBACK TO one");
          execute(writerDb_, "RELEASE one");
        }
      }
      execute(writerDb_, "COMMIT");
    } catch (...) {
      // A failed BEGIN or COMMIT, or a savepoint that can't be undone, fails the whole batch,
      // including writes whose callbacks had succeeded.
      batchFailure = std::current_exception();
      // Called directly so that its own error is ignored: after a failed BEGIN there is no
      // transaction to roll back.
      sqlite3_exec(writerDb_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Callers are answered only after the commit. If the second of three writes threw, the first
    // and third return normally and the second caller gets its exception. Once answered, a caller
    // may destroy its Write, so the entry must not be touched again.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (batchFailure) batch[i]->done.set_exception(batchFailure);
      else if (failures[i]) batch[i]->done.set_exception(failures[i]);
      else batch[i]->done.set_value();
    }
  }
}

std::int64_t SqliteStore::addPlayer(const std::string& name, const std::string& tokenHash) {
  std::int64_t id = 0;
  runWrite([&](sqlite3* db) {
    Statement insert(db, "INSERT INTO players (name, token_hash) VALUES (?1, ?2)");
    insert.bind(1, name).bind(2, tokenHash);
    insert.step();
    // Read inside the callback, before another write on this connection can insert a row and
    // change the value.
    id = sqlite3_last_insert_rowid(db);
  });
  return id;
}

std::optional<PlayerRecord> SqliteStore::findPlayer(std::int64_t id) {
  Reader reader = borrowReader();
  Statement select(reader.db(), "SELECT name, token_hash FROM players WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return PlayerRecord{id, select.text(0), select.text(1)};
}

bool SqliteStore::renamePlayer(std::int64_t id, const std::string& name) {
  bool found = false;
  runWrite([&](sqlite3* db) {
    Statement update(db, "UPDATE players SET name = ?2 WHERE id = ?1");
    update.bind(1, id).bind(2, name);
    update.step();
    // SQLite counts matched rows even when the value stays the same, so renaming to the current
    // name still returns true.
    found = sqlite3_changes(db) > 0;
  });
  return found;
}

namespace {
// The board's side of a post, inside the caller's transaction.
PostOutcome keepBest(sqlite3* db, const std::string& board, std::int64_t player, std::int64_t score);
}  // namespace

PostOutcome SqliteStore::postScore(const std::string& board, std::int64_t player,
                                   std::int64_t score) {
  PostOutcome outcome;
  runWrite([&](sqlite3* db) { outcome = keepBest(db, board, player, score); });
  return outcome;
}

namespace {
// Must run on the writer's connection inside a write, so that no other post comes between reading
// the old best and storing the new one. With a best of 500, a post of 450 changes nothing and
// reports 500; a post of 700 replaces it.
PostOutcome keepBest(sqlite3* db, const std::string& board, std::int64_t player, std::int64_t score) {
  PostOutcome outcome;
  {
    Statement current(db, "SELECT score FROM scores WHERE board = ?1 AND player = ?2");
    current.bind(1, board).bind(2, player);
    const bool had = current.step();
    const std::int64_t previous = had ? current.integer(0) : 0;
    // An equal score is no improvement: the row keeps its older sequence number and so its place
    // ahead of later ties. The first post on a board counts as improved even when it is zero or
    // negative.
    outcome.improved = !had || score > previous;
    outcome.best = outcome.improved ? score : previous;
    if (outcome.improved) {
      // The counter is shared by all boards and moves only on an improvement, so gaps within one
      // board are normal. It rolls back together with the write.
      Statement next(db, "UPDATE counters SET value = value + 1 WHERE name = 'seq' RETURNING value");
      next.step();
      const std::int64_t seq = next.integer(0);
      Statement upsert(db,
                       "INSERT INTO scores (board, player, score, seq) VALUES (?1, ?2, ?3, ?4) "
                       "ON CONFLICT (board, player) DO UPDATE SET score = ?3, seq = ?4");
      upsert.bind(1, board).bind(2, player).bind(3, score).bind(4, seq);
      upsert.step();
    }
    // Counted after the update. The player's own row holds exactly this best, so it isn't counted
    // against itself.
    outcome.rank = 1 + countAbove(db, board, outcome.best);
  }
  return outcome;
}
}  // namespace

// A recording whose hash is already known is still saved as a post, but refused and without the
// recording. The writer runs submissions one after another, so of two with the same hash the
// second finds the first one's row.
PostRecord SqliteStore::submitPost(const std::string& board, std::int64_t player, std::int64_t score,
                                   const std::string& recordingHash, const std::string& recording) {
  PostRecord post{0, board, player, score, PostState::Pending, {}, {}};
  runWrite([&](sqlite3* db) {
    Statement seen(db, "SELECT post FROM recordings WHERE hash = ?1");
    seen.bind(1, recordingHash);
    const bool twice = seen.step();
    if (twice) {
      post.state = PostState::Refused;
      post.reason = "this game was posted before";
    }
    Statement insert(db, "INSERT INTO posts (board, player, score, state, reason, recording) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, board).bind(2, player).bind(3, score).bind(4, std::string(stateName(post.state)));
    insert.bind(5, post.reason).bind(6, twice ? std::string() : recording);
    insert.step();
    post.id = sqlite3_last_insert_rowid(db);
    if (!twice) {
      // Stored in the same transaction as the post, so a hash is never remembered for a post that
      // was rolled back.
      Statement keep(db, "INSERT INTO recordings (hash, post) VALUES (?1, ?2)");
      keep.bind(1, recordingHash).bind(2, post.id);
      keep.step();
    }
  });
  // Queued only after the commit, so a worker can find the post. If the process stops in between,
  // the row is still pending and the constructor queues it at the next start.
  if (post.state == PostState::Pending) {
    {
      std::lock_guard lock(jobsMutex_);
      jobs_.push_back(post.id);
    }
    jobReady_.notify_one();
  }
  return post;
}

// Leaves a record of the refusal without touching the board or the recording hashes, and queues no
// job.
PostRecord SqliteStore::refusePost(const std::string& board, std::int64_t player, std::int64_t score,
                                   const std::string& reason) {
  PostRecord post{0, board, player, score, PostState::Refused, reason, {}};
  runWrite([&](sqlite3* db) {
    Statement insert(db, "INSERT INTO posts (board, player, score, state, reason) VALUES (?1, ?2, ?3, 'refused', ?4)");
    insert.bind(1, board).bind(2, player).bind(3, score).bind(4, reason);
    insert.step();
    post.id = sqlite3_last_insert_rowid(db);
  });
  return post;
}

bool SqliteStore::finishPost(std::int64_t id, bool verified, const std::string& reason) {
  bool finished = false;
  runWrite([&](sqlite3* db) {
    // Only a pending post can be finished. An unknown or already finished id returns false, so a
    // job done twice can't change the verdict.
    Statement select(db, "SELECT board, player, score FROM posts WHERE id = ?1 AND state = 'pending'");
    select.bind(1, id);
    if (!select.step()) return;
    const std::string board = select.text(0);
    const std::int64_t player = select.integer(1), score = select.integer(2);
    // Drops the recording to save space; its hash stays in recordings, so posting the same game
    // again is still refused.
    Statement update(db, "UPDATE posts SET state = ?2, reason = ?3, recording = NULL WHERE id = ?1");
    update.bind(1, id).bind(2, std::string(verified ? "verified" : "refused")).bind(3, verified ? std::string() : reason);
    update.step();
    // In the same transaction as the new state, so a post never shows as verified while its score
    // is missing from the board.
    if (verified) keepBest(db, board, player, score);
    finished = true;
  });
  return finished;
}

std::optional<PostRecord> SqliteStore::findPost(std::int64_t id) {
  Reader reader = borrowReader();
  Statement select(reader.db(), "SELECT board, player, score, state, reason, recording FROM posts WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return PostRecord{id, select.text(0), select.integer(1), select.integer(2), stateFrom(select.text(3)),
                    select.text(4), select.text(5)};
}

// Newest first, as ids grow with each post. The recording is left empty in these records; findPost
// reads it.
std::vector<PostRecord> SqliteStore::recentPosts(const std::string& board, std::int64_t player, int n) {
  Reader reader = borrowReader();
  Statement select(reader.db(), "SELECT id, score, state, reason FROM posts WHERE board = ?1 AND player = ?2 "
                                "ORDER BY id DESC LIMIT ?3");
  select.bind(1, board).bind(2, player).bind(3, n);
  std::vector<PostRecord> posts;
  while (select.step())
    posts.push_back({select.integer(0), board, player, select.integer(1), stateFrom(select.text(2)), select.text(3), {}});
  return posts;
}

// Returns nothing on timeout, or when stopping with an empty queue; jobs still queued are handed
// out even while stopping. The worker name and stale time are unused: a job leaves the queue when
// taken, and if it is never finished it returns only when the store is next opened.
std::optional<Job> SqliteStore::takeJob(const std::string&, std::chrono::milliseconds wait, std::chrono::milliseconds) {
  std::unique_lock lock(jobsMutex_);
  if (!jobReady_.wait_for(lock, wait, [this] { return !jobs_.empty() || jobsStopping_; }) || jobs_.empty())
    return std::nullopt;
  const std::int64_t post = jobs_.front();
  jobs_.pop_front();
  return Job{post, std::to_string(post)};
}

// A job's post is finished in the store, which is what keeps it from being done again: after a
// restart only the posts still pending are queued.
void SqliteStore::jobDone(const Job&) {}

// Wakes the workers blocked in takeJob. Writes are still accepted, so a worker can finish the job
// it holds.
void SqliteStore::stopJobs() {
  {
    std::lock_guard lock(jobsMutex_);
    jobsStopping_ = true;
  }
  jobReady_.notify_all();
}

std::vector<Standing> SqliteStore::top(const std::string& board, int n) {
  Reader reader = borrowReader();
  Statement select(reader.db(),
                   "SELECT s.player, p.name, s.score FROM scores s JOIN players p ON p.id = s.player "
                   "WHERE s.board = ?1 ORDER BY s.score DESC, s.seq ASC LIMIT ?2");
  select.bind(1, board).bind(2, n);
  std::vector<Standing> standings;
  while (select.step()) standings.push_back({select.integer(0), select.text(1), select.integer(2), 0});
  // Equal scores are listed by who got there first but share a rank.
  assignRanks(standings);
  return standings;
}

std::optional<Standing> SqliteStore::standing(const std::string& board, std::int64_t player) {
  Reader reader = borrowReader();
  // One read transaction, so the score and the count come from the same moment.
  execute(reader.db(), "BEGIN");
  try {
    Statement select(reader.db(),
                     "SELECT p.name, s.score FROM scores s JOIN players p ON p.id = s.player "
                     "WHERE s.board = ?1 AND s.player = ?2");
    select.bind(1, board).bind(2, player);
    std::optional<Standing> found;
    // A player with no score on this board gives an empty result.
    if (select.step()) {
      found = Standing{player, select.text(0), select.integer(1), 0};
      found->rank = 1 + countAbove(reader.db(), board, found->score);
    }
    execute(reader.db(), "COMMIT");
    return found;
  } catch (...) {
    // The connection goes back to the pool, where a transaction left open would make the next
    // BEGIN on it fail. The direct call ignores a rollback error, so the first exception is the
    // one that reaches the caller.
    sqlite3_exec(reader.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace kip::board
