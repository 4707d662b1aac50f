/*
 * Keeps leaderboard scores and one player name in an SQLite file, and falls back to memory when
 * the file cannot be used. Opening checks the file's shape, prepares the statements and reads the
 * name. A new score goes first into unsaved_, and flush() then writes that whole list in one
 * transaction, so a failed write leaves it for the next add() or the destructor. Readers join both
 * places: bests() merges disk rows with unsaved_, and latestBoard() looks at unsaved_ first. The
 * long-lived statements are shared between calls, so each use resets them before and after
 * stepping.
 */
#include "platform/services/LeaderboardStore.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <map>
#include <system_error>

#include "platform/prefs/SqliteFile.h"

namespace kip {
namespace fs = std::filesystem;
using namespace sqlite;

namespace {

constexpr std::string_view kMemoryOnly = "; scores will last only until the game closes";

StoreWords words() { return {"leaderboards", "a leaderboard store", std::string(kMemoryOnly)}; }

// Holds no CREATE words because the text serves twice: kSchema puts "CREATE TABLE IF NOT EXISTS"
// before it, kTables plain "CREATE TABLE". A column changed here must be changed in kScoresColumns
// too.
#define KIP_SCORES_TABLE \
  "scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL, posted INTEGER NOT NULL)"
#define KIP_SCORES_INDEX "scores_by_board ON scores (board, score DESC, posted, id)"
// The CHECK admits slot 1 only, so the table holds at most one row and saving a name can upsert on
// that slot.
#define KIP_PLAYER_TABLE "player (slot INTEGER PRIMARY KEY CHECK (slot = 1), name TEXT NOT NULL)"

// Run at each writable open, not just for a new file: the synchronous setting belongs to the
// connection and is not stored in the file. IF NOT EXISTS makes the rest harmless to repeat.
const char* const kSchema =
    "PRAGMA synchronous = FULL;"
    "CREATE TABLE IF NOT EXISTS " KIP_SCORES_TABLE ";"
    "CREATE INDEX IF NOT EXISTS " KIP_SCORES_INDEX ";"
    "CREATE TABLE IF NOT EXISTS " KIP_PLAYER_TABLE ";";

// What kSchema makes, as the file must hold it to be ours (a rowid alias is not NOT NULL to SQLite).
constexpr Column kScoresColumns[] = {{"id", "INTEGER", false, true},
                                     {"board", "TEXT", true, false},
                                     {"player", "TEXT", true, false},
                                     {"score", "INTEGER", true, false},
                                     {"posted", "INTEGER", true, false}};
constexpr Column kPlayerColumns[] = {{"slot", "INTEGER", false, true}, {"name", "TEXT", true, false}};
constexpr Table kTables[] = {{"scores", kScoresColumns, "CREATE TABLE " KIP_SCORES_TABLE},
                             {"player", kPlayerColumns, "CREATE TABLE " KIP_PLAYER_TABLE}};
constexpr Index kIndexes[] = {{"scores_by_board", "scores", "CREATE INDEX " KIP_SCORES_INDEX}};
constexpr Shape kShape{kTables, kIndexes};

// The length is passed explicitly, so a zero byte inside the text does not end it early.
// SQLITE_TRANSIENT makes SQLite take its own copy, so the string need not outlive the call.
bool bindText(sqlite3_stmt* s, int index, const std::string& text) {
  // SQLite takes the length as an int; a larger size would not survive the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // Bound, never spliced into the SQL: a board or a name can hold any text.
  return sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Better score first; equal scores by date, the earlier first (the one who got there first).
bool ranksBefore(const ScoreRow& a, const ScoreRow& b) {
  if (a.score != b.score) return a.score > b.score;
  // Equal score and date give false both ways, as a sort's comparison must. The id that settles
  // such ties in SQL is not part of ScoreRow.
  return a.posted < b.posted;
}

}  // namespace

struct LeaderboardStore::File {
  // Declared first so that it is destroyed last, after the statements prepared on it.
  Database db;
  // Left empty for a read-only file, which is what persistent() tests.
  Statement insert;
  Statement bests;
  Statement latest;
  Statement saveName;

  // The result of one attempt: when open() returns, either file or failure is set. A name may
  // accompany a failure, so failure must be looked at first.
  struct Opened {
    std::unique_ptr<File> file;
    std::optional<std::string> name;
    std::optional<OpenFailure> failure;
    bool readOnly = false;
  };
  static Opened open(const fs::path& path, std::chrono::milliseconds lockWait);
};

LeaderboardStore::File::Opened LeaderboardStore::File::open(const fs::path& path, std::chrono::milliseconds lockWait) {
  Opened result;
  auto fail = [&result](OpenFailure failure) {
    result.failure = std::move(failure);
    result.file.reset();
    // The explicit move is needed: result is captured by reference, so a plain return would try to
    // copy it, and a unique_ptr cannot be copied.
    return std::move(result);
  };
  // After opening, the file is only ever written from the provider's worker thread, so a copy of
  // the game that holds it for a while costs a wait there, never a frame.
  CheckedDatabase checked = openChecked(path, lockWait, kShape);
  if (checked.failure) return fail(std::move(*checked.failure));
  // Declared before file and the local statements, so an early return destroys those first and the
  // connection after them.
  Database db = std::move(checked.db);

  result.readOnly = checked.readOnly;
  if (!result.readOnly) {
    // A read-only file skips this step, so missing tables show up only when the statements below
    // fail to prepare.
    if (const int code = sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr); code != SQLITE_OK) {
      // The shape was checked above; whatever of somebody else's still refuses our tables is set
      // aside like damage all the same.
      if ((code & 0xff) == SQLITE_ERROR) return fail({true, "not a leaderboard store (" + reasonFrom(db.get(), code) + ")"});
      return fail(failureFrom(db.get(), code));
    }
  }

  auto file = std::make_unique<File>();
  // ROW_NUMBER counts each player's rows from the best down, and n = 1 keeps one row per player.
  // For scores of 50, 80 and 80 the earlier 80 stays; with equal dates too, the lower id.
  file->bests = prepare(db.get(),
                        "SELECT player, score, posted FROM (SELECT player, score, posted, id, ROW_NUMBER() OVER"
                        " (PARTITION BY player ORDER BY score DESC, posted, id) AS n FROM scores WHERE board = ?1)"
                        " WHERE n = 1 ORDER BY score DESC, posted, id");
  file->latest = prepare(db.get(), "SELECT board FROM scores ORDER BY posted DESC, id DESC LIMIT 1");
  Statement readName = prepare(db.get(), "SELECT name FROM player WHERE slot = 1");
  if (!file->bests || !file->latest || !readName) {
    // Somebody else's database under our name (or a read-only file from before the tables): keep
    // it, but do not read it as ours.
    const int code = sqlite3_errcode(db.get());
    if (result.readOnly && !meansDamaged(code)) return fail({false, "no leaderboards in it (" + reasonFrom(db.get(), code) + ")"});
    return fail({true, "not a leaderboard store (" + reasonFrom(db.get(), code) + ")"});
  }
  // A score or a date held as text says no number, and SQLite ranks text above every number: such a
  // board is not ours to show or to add to. The file goes aside whole, as damage does.
  Statement odd = prepare(db.get(),
                          "SELECT count(*) FROM scores WHERE typeof(score) IN ('text', 'blob') OR typeof(posted) IN ('text', 'blob')");
  if (!odd) return fail({true, "not a leaderboard store (" + reasonFrom(db.get(), sqlite3_errcode(db.get())) + ")"});
  // count(*) gives one row even for an empty table, so anything but SQLITE_ROW here is a read
  // error.
  if (const int oddCode = sqlite3_step(odd.get()); oddCode != SQLITE_ROW) return fail(failureFrom(db.get(), oddCode));
  // INTEGER on a column is only an affinity in SQLite: text that does not look like a number is
  // stored as text, so the declared column types cannot rule such rows out.
  if (const std::int64_t rows = sqlite3_column_int64(odd.get(), 0); rows > 0)
    return fail({true, std::to_string(rows) + " of its scores are not numbers"});
  // Stepped once and not to its end, the statement would otherwise stay active on the connection.
  odd.reset();
  const int code = sqlite3_step(readName.get());
  // No row is normal: no name has been saved yet, and result.name stays empty.
  if (code == SQLITE_ROW) result.name = columnText(readName.get(), 0);
  else if (code != SQLITE_DONE) return fail(failureFrom(db.get(), code));
  if (!result.readOnly) {
    file->insert = prepare(db.get(), "INSERT INTO scores (board, player, score, posted) VALUES (?1, ?2, ?3, ?4)");
    // The first save inserts slot 1; later ones hit the conflict and replace the name in place.
    file->saveName = prepare(db.get(),
                             "INSERT INTO player (slot, name) VALUES (1, ?1) ON CONFLICT (slot) DO UPDATE SET name = excluded.name");
    if (!file->insert || !file->saveName) return fail({true, "not a leaderboard store (" + reasonFrom(db.get(), sqlite3_errcode(db.get())) + ")"});
  }
  // The move hands over the same connection handle, so the statements prepared above still belong
  // to it.
  file->db = std::move(db);
  result.file = std::move(file);
  return result;
}

// The special members are defined here because unique_ptr needs the complete File to destroy it,
// and the header only declares that type.
LeaderboardStore::LeaderboardStore() = default;
LeaderboardStore::LeaderboardStore(LeaderboardStore&&) noexcept = default;
LeaderboardStore& LeaderboardStore::operator=(LeaderboardStore&&) noexcept = default;

LeaderboardStore::~LeaderboardStore() {
  // A moved-from store has a null file_, so only the store that ends up owning the file writes.
  if (file_ && !unsaved_.empty()) flush();
}

LeaderboardStore LeaderboardStore::open(const fs::path& dir, std::chrono::milliseconds lockWait) {
  LeaderboardStore store;
  try {
    store.load(dir, lockWait);
  } catch (const std::exception& e) {
    // load() can throw after file_ is set, for example while building the read-only note. Dropping
    // the file makes the store match the warning given next.
    store.file_.reset();
    store.warning_ = "leaderboards: cannot open the store in " + quoted(dir) + " (" + e.what() + ")" + std::string(kMemoryOnly);
  }
  store.warning_ = asOneLine(std::move(store.warning_));
  if (!store.warning_.empty()) std::cerr << store.warning_ << std::endl;
  return store;
}

void LeaderboardStore::load(const fs::path& dir, std::chrono::milliseconds lockWait) {
  const std::string memoryOnly(kMemoryOnly);
  std::error_code ec;
  // An existing folder is not an error, though the call then returns false; ec alone tells
  // failure.
  fs::create_directories(dir, ec);
  if (ec) {
    warning_ = "leaderboards: cannot create the data folder " + quoted(dir) + " (" + ec.message() + ")" + memoryOnly;
    return;
  }
  const fs::path path = dir / kFileName;
  std::string note;
  File::Opened opened = openSettingAside<File::Opened>(
      path, words(), lockWait, [lockWait](const fs::path& p) { return File::open(p, lockWait); }, note);
  if (opened.failure) {
    warning_ = std::move(note);
    return;
  }
  name_ = std::move(opened.name);
  file_ = std::move(opened.file);
  if (opened.readOnly) {
    // What is there can still be shown; new scores stay in memory.
    note += (note.empty() ? "leaderboards: " : "; ") + quoted(path) + " is read-only" + memoryOnly;
  }
  warning_ = std::move(note);
}

// A read-only file has a non-null file_ but no insert statement, so both are tested.
bool LeaderboardStore::persistent() const { return file_ && file_->insert; }

void LeaderboardStore::reportWriteFailure(const std::string& what, const std::string& reason) {
  // One flag covers scores and the name and stays set after a later success, so a locked file does
  // not print a line for each score.
  if (writeFailureReported_) return;
  writeFailureReported_ = true;
  std::cerr << asOneLine("leaderboards: could not save " + what + " (" + reason +
                         "); kept in memory, and tried again with the next score")
            << std::endl;
}

// Clears unsaved_ only after COMMIT succeeds. If the third of three rows fails, the rollback
// undoes the first two and the next flush writes all three again, without duplicates. BEGIN
// IMMEDIATE takes the write lock at the start, so a file held elsewhere fails before any row is
// tried.
bool LeaderboardStore::flush() {
  if (!persistent()) return false;
  sqlite3* db = file_->db.get();
  // All kept scores in one transaction: they reach the disk together or stay kept together.
  if (const int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); code != SQLITE_OK) {
    reportWriteFailure("a score", reasonFrom(db, code));
    return false;
  }
  sqlite3_stmt* insert = file_->insert.get();
  for (const ScoreRow& row : unsaved_) {
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    // Stands for a failed bind, so that it takes the same error path as a failed step.
    int code = SQLITE_MISUSE;
    if (bindText(insert, 1, row.board) && bindText(insert, 2, row.player)) {
      sqlite3_bind_int64(insert, 3, row.score);
      sqlite3_bind_int64(insert, 4, row.posted);
      code = sqlite3_step(insert);
    }
    // Without a reset, binding the next row would be refused, and the statement should not be in
    // progress when the transaction ends.
    sqlite3_reset(insert);
    if (code != SQLITE_DONE) {
      reportWriteFailure("a score", reasonFrom(db, code));
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  }
  if (const int code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); code != SQLITE_OK) {
    reportWriteFailure("a score", reasonFrom(db, code));
    // A COMMIT refused as busy leaves the transaction open, and the next BEGIN would then fail as
    // nested.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  unsaved_.clear();
  return true;
}

bool LeaderboardStore::add(ScoreRow row) {
  unsaved_.push_back(std::move(row));
  return flush();
}

std::vector<ScoreRow> LeaderboardStore::bests(const std::string& board) const {
  std::map<std::string, ScoreRow> best;
  if (file_) {
    sqlite3_stmt* s = file_->bests.get();
    sqlite3_reset(s);
    if (bindText(s, 1, board)) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        ScoreRow row{board, columnText(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)};
        // The key is copied from row.player before the row itself is moved, because a pair builds
        // its first member first.
        best.emplace(row.player, std::move(row));
      }
    }
    sqlite3_reset(s);
  }
  // Scores not on disk yet count all the same.
  for (const ScoreRow& row : unsaved_) {
    if (row.board != board) continue;
    // A kept 90 replaces an 80 from disk; a kept 80 with a later date does not.
    auto [it, added] = best.emplace(row.player, row);
    if (!added && ranksBefore(row, it->second)) it->second = row;
  }
  std::vector<ScoreRow> list;
  list.reserve(best.size());
  for (auto& [player, row] : best) list.push_back(std::move(row));
  // The map is in player order, so the ranking is made anew; full ties stay in that order.
  std::stable_sort(list.begin(), list.end(), ranksBefore);
  return list;
}

std::optional<std::string> LeaderboardStore::latestBoard() const {
  // flush() empties the list as a whole, so whatever is in it was added after everything this
  // store has written.
  if (!unsaved_.empty()) return unsaved_.back().board;
  if (!file_) return std::nullopt;
  sqlite3_stmt* s = file_->latest.get();
  sqlite3_reset(s);
  std::optional<std::string> board;
  if (sqlite3_step(s) == SQLITE_ROW) board = columnText(s, 0);
  sqlite3_reset(s);
  return board;
}

bool LeaderboardStore::saveName(const std::string& name) {
  // Set before the write, so savedName() gives the new name in this run even if the disk refuses
  // it.
  name_ = name;
  if (!persistent()) return false;
  sqlite3_stmt* s = file_->saveName.get();
  sqlite3_reset(s);
  int code = SQLITE_MISUSE;
  // Runs outside any transaction, so the statement commits by itself and SQLITE_DONE means the
  // name is stored.
  if (bindText(s, 1, name)) code = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (code != SQLITE_DONE) reportWriteFailure("the player's name", reasonFrom(file_->db.get(), code));
  return code == SQLITE_DONE;
}

}  // namespace kip
