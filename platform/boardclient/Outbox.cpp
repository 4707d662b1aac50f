/*
 * Stores identities, shown names and unsent scores in SQLite, with the service URL kept on every
 * row so that one file can serve several services. An operation prepares a short-lived Statement,
 * binds and steps it, and a failing SQLite code becomes std::runtime_error, which the noexcept
 * methods turn into a plain result. A score enters through add(), comes back grouped by batches(),
 * and leaves when the caller hands the batch's row ids to remove(). Changes call written() after
 * their step, so a failed one does not report itself.
 */
#include "platform/boardclient/Outbox.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kip {
namespace {

// With url as the key, a service has at most one identity and one shown name. AUTOINCREMENT never
// hands out a deleted id again, so a row id held by a caller cannot come to mean a newer score.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS identity (url TEXT PRIMARY KEY, player INTEGER NOT NULL, token TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS shown_name (url TEXT PRIMARY KEY, player INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL, player INTEGER NOT NULL, board TEXT NOT NULL, score INTEGER NOT NULL
);
)sql";

void check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw std::runtime_error(std::string("outbox ") + what + ": " + sqlite3_errmsg(db));
}

// Owns one prepared statement for the length of a scope. When preparing fails the constructor
// throws and the destructor does not run, but SQLite has then left raw null, so nothing leaks.
struct Statement {
  Statement(sqlite3* db, const char* sql) : db_(db) {
    check(db, sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), "prepare");
  }
  ~Statement() { sqlite3_finalize(raw); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(raw, index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before step().
    sqlite3_bind_text(raw, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool step() {
    const int code = sqlite3_step(raw);
    check(db_, code, "step");
    return code == SQLITE_ROW;
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(raw, column); }
  std::string text(int column) {
    // A NULL column gives a null pointer, as for the recording of a row older than that column; it
    // reads as empty.
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    return chars ? chars : "";
  }
  sqlite3* db_;
  sqlite3_stmt* raw = nullptr;
};

}  // namespace

Outbox::Outbox(const std::filesystem::path& file, std::string url, Disk disk, std::function<void()> written)
    : url_(std::move(url)), written_(std::move(written)) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; the
    // text is copied first because closing frees it.
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    throw std::runtime_error("cannot open the score outbox '" + file.string() + "': " + reason);
  }
  // The destructor does not run when the constructor throws, so the handle is closed here.
  const auto refuse = [&] {
    std::string reason = sqlite3_errmsg(db_);
    sqlite3_close_v2(db_);
    throw std::runtime_error("cannot use the score outbox '" + file.string() + "': " + reason);
  };
  std::vector<const char*> setup;
  if (disk == Disk::Local) {
    sqlite3_busy_timeout(db_, 5000);
    // The outbox holds the player's token: readable by the player only.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // FULL syncs the write-ahead log at each commit, so an added score survives a power cut. Both
    // settings precede the schema, the first write.
    setup = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"};
  }
  setup.push_back(kSchema);
  for (const char* sql : setup)
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) refuse();
  // An outbox from before recordings came with scores gets their column; its scores go without.
  if (sqlite3_exec(db_, "SELECT recording FROM outbox LIMIT 0", nullptr, nullptr, nullptr) != SQLITE_OK &&
      sqlite3_exec(db_, "ALTER TABLE outbox ADD COLUMN recording BLOB", nullptr, nullptr, nullptr) != SQLITE_OK)
    refuse();
}

Outbox::~Outbox() { sqlite3_close_v2(db_); }

void Outbox::written() {
  if (written_) written_();
}

std::optional<BoardIdentity> Outbox::identity() {
  Statement select(db_, "SELECT player, token FROM identity WHERE url = ?1");
  select.bind(1, url_);
  if (!select.step()) return std::nullopt;
  return BoardIdentity{select.integer(0), select.text(1)};
}

void Outbox::keepIdentity(const BoardIdentity& identity) {
  Statement store(db_, "INSERT OR REPLACE INTO identity (url, player, token) VALUES (?1, ?2, ?3)");
  store.bind(1, url_).bind(2, identity.player).bind(3, identity.token).step();
  written();
}

void Outbox::forgetIdentity() noexcept {
  try {
    Statement remove(db_, "DELETE FROM identity WHERE url = ?1");
    remove.bind(1, url_).step();
    Statement removeName(db_, "DELETE FROM shown_name WHERE url = ?1");
    removeName.bind(1, url_).step();
    written();
  } catch (const std::runtime_error&) {
  }
}

std::string Outbox::shownName(std::int64_t player) {
  // The player is matched too: a name stored for an earlier identity at this URL must not pass for
  // the current one's.
  Statement select(db_, "SELECT name FROM shown_name WHERE url = ?1 AND player = ?2");
  select.bind(1, url_).bind(2, player);
  return select.step() ? select.text(0) : std::string();
}

bool Outbox::keepShownName(std::int64_t player, const std::string& name) noexcept {
  try {
    Statement store(db_, "INSERT OR REPLACE INTO shown_name (url, player, name) VALUES (?1, ?2, ?3)");
    store.bind(1, url_).bind(2, player).bind(3, name).step();
    written();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::int64_t Outbox::add(std::int64_t player, const std::string& board, std::int64_t score,
                         const std::string& recording) {
  Statement insert(db_, "INSERT INTO outbox (url, player, board, score, recording) VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, url_).bind(2, player).bind(3, board).bind(4, score).bind(5, recording).step();
  const std::int64_t row = sqlite3_last_insert_rowid(db_);
  written();
  return row;
}

void Outbox::remove(std::int64_t row) {
  Statement remove(db_, "DELETE FROM outbox WHERE id = ?1");
  // Deleting a row that is already gone is no error.
  remove.bind(1, row).step();
  written();
}

std::size_t Outbox::count() {
  Statement count(db_, "SELECT COUNT(*) FROM outbox WHERE url = ?1");
  // COUNT(*) always gives one row, so the result of step() needs no test.
  count.bind(1, url_).step();
  return static_cast<std::size_t>(count.integer(0));
}

std::vector<Outbox::Batch> Outbox::batches() {
  std::vector<Batch> batches;
  Statement select(db_, "SELECT id, player, board, score, recording FROM outbox WHERE url = ?1 ORDER BY id");
  select.bind(1, url_);
  while (select.step()) {
    const std::int64_t id = select.integer(0), player = select.integer(1), score = select.integer(3);
    const std::string board = select.text(2);
    std::string recording = select.text(4);
    if (!recording.empty()) {
      batches.push_back(Batch{player, board, score, {id}, std::move(recording)});
      continue;
    }
    // Plain scores join the batch of the same player and board: 50, 80 and 30 become one batch
    // with best 80 and three rows, all removed once 80 is settled. Batches with a recording are
    // passed over, so their score and game stay paired.
    auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) {
      return b.player == player && b.board == board && b.recording.empty();
    });
    if (batch == batches.end()) batch = batches.insert(batches.end(), Batch{player, board, score, {}, {}});
    batch->best = std::max(batch->best, score);
    batch->rows.push_back(id);
  }
  return batches;
}

std::vector<BoardPost> Outbox::waitingPosts(const std::string& board, std::int64_t player) noexcept {
  std::vector<BoardPost> posts;
  try {
    for (const Batch& batch : batches())
      if (batch.board == board && batch.player == player) posts.push_back({0, batch.best, BoardPost::Status::Waiting, {}});
  } catch (const std::exception&) {
    return {};
  }
  // batches() runs oldest first; a merged batch keeps the place of its first score.
  std::reverse(posts.begin(), posts.end());
  return posts;
}

}  // namespace kip
