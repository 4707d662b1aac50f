#include "platform/prefs/Preferences.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/prefs/SqliteFile.h"

namespace kip {
namespace fs = std::filesystem;
using namespace sqlite;

namespace {

constexpr std::string_view kMemoryOnly = "; settings will last only until the game closes";

StoreWords words() { return {"preferences", "a preferences store", std::string(kMemoryOnly)}; }

// What a database must hold to be ours: the one table below, in exactly this shape.
constexpr Column kPrefsColumns[] = {{"key", "TEXT", true, true}, {"value", "INTEGER", true, false}};
#define KIP_PREFS_TABLE "prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID"
constexpr Table kPrefsTables[] = {{"prefs", kPrefsColumns, "CREATE TABLE " KIP_PREFS_TABLE}};
constexpr Shape kPrefsShape{kPrefsTables, {}};

// A best score stored as a real number still says how high it was: it is read as the whole
// number at or below it, so that a lower score cannot replace it. (Numbers written as text are
// stored as numbers by the table's INTEGER column; a text that stays text says no number.)
std::optional<std::int64_t> wholeNumberFrom(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: {
      constexpr double kTwoTo63 = 9223372036854775808.0;
      const double x = std::floor(sqlite3_column_double(statement, column));
      if (!std::isfinite(x)) return std::nullopt;
      if (x >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
      if (x < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(x);
    }
    default: return std::nullopt;
  }
}

}  // namespace

struct Preferences::Store {
  Database db;
  Statement upsert;

  fs::path file;

  struct Opened {
    std::unique_ptr<Store> store;  // null on failure
    std::map<std::string, std::int64_t, std::less<>> values;
    std::set<std::string, std::less<>> unreadKeys;
    std::optional<OpenFailure> failure;
    bool readOnly = false;
    int skippedRows = 0;    // rows whose value says no number
    int convertedRows = 0;  // rows held as real numbers, read as whole numbers
  };

  static Opened open(const fs::path& file, std::chrono::milliseconds lockWait);
  bool write(const std::string& key, std::int64_t value, std::string& error);
  // Copies the whole store, as it stands, to the first free FILE.kept-N: the copy's path, or
  // nothing with `error` set.
  std::optional<fs::path> keepCopy(std::string& error);
};

Preferences::Store::Opened Preferences::Store::open(const fs::path& file, std::chrono::milliseconds lockWait) {
  Opened result;
  auto fail = [&result](OpenFailure failure) {
    result.failure = std::move(failure);
    result.values.clear();
    return std::move(result);
  };

  CheckedDatabase checked = openChecked(file, lockWait, kPrefsShape);
  if (checked.failure) return fail(std::move(*checked.failure));
  Database db = std::move(checked.db);
  result.readOnly = checked.readOnly;
  bool hasTable = checked.has("prefs");
  if (!result.readOnly) {
    // Rollback journal with full syncs: each write is on disk, whole or not at all, once setInt
    // returns. The table is made only when missing, so that reading a store another copy of the
    // game is writing to needs no write lock.
    if (const int code = sqlite3_exec(db.get(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        code != SQLITE_OK) {
      return fail(failureFrom(db.get(), code));
    }
    if (!hasTable) {
      const char* create = "CREATE TABLE IF NOT EXISTS " KIP_PREFS_TABLE;
      if (const int code = sqlite3_exec(db.get(), create, nullptr, nullptr, nullptr); code != SQLITE_OK) {
        return fail(failureFrom(db.get(), code));
      }
      hasTable = true;
    }
  }

  if (hasTable) {
    Statement select = prepare(db.get(), "SELECT key, value FROM prefs");
    if (!select) {
      // Somebody else's database under our name: keep it, but do not read it as ours.
      const int code = sqlite3_errcode(db.get());
      if (meansDamaged(code)) return fail(failureFrom(db.get(), code));
      return fail(OpenFailure{true, "not a preferences store (" + reasonFrom(db.get(), code) + ")"});
    }
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
      const std::optional<std::int64_t> value = wholeNumberFrom(select.get(), 1);
      if (!value) {
        ++result.skippedRows;
        result.unreadKeys.insert(columnText(select.get(), 0));
        continue;
      }
      if (sqlite3_column_type(select.get(), 1) != SQLITE_INTEGER) ++result.convertedRows;
      // As text (embedded zeros kept), so that a store kept in UTF-16 gives the UTF-8 keys the
      // game asks for.
      result.values[columnText(select.get(), 0)] = *value;
    }
    if (code != SQLITE_DONE) return fail(failureFrom(db.get(), code));
  }

  auto store = std::make_unique<Store>();
  if (!result.readOnly) {
    store->upsert = prepare(
        db.get(), "INSERT INTO prefs (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!store->upsert) {
      OpenFailure failure = failureFrom(db.get(), sqlite3_errcode(db.get()));
      failure.damaged = false;
      return fail(std::move(failure));
    }
  }
  store->db = std::move(db);
  store->file = file;
  result.store = std::move(store);
  return result;
}

std::optional<fs::path> Preferences::Store::keepCopy(std::string& error) {
  constexpr int kMostCopies = 9999;
  for (int n = 1; n <= kMostCopies; ++n) {
    fs::path copy = file;
    copy += ".kept-" + std::to_string(n);
    std::error_code ec;
    if (fs::symlink_status(copy, ec).type() != fs::file_type::not_found) {
      if (!ec) continue;  // an earlier copy is kept, never replaced
      error = "cannot check " + quoted(copy) + ": " + ec.message();
      return std::nullopt;
    }
    // SQLite's own copy: whole and consistent, whatever its journal holds.
    Statement vacuum = prepare(db.get(), "VACUUM INTO ?1");
    if (!vacuum) {
      error = reasonFrom(db.get(), sqlite3_errcode(db.get()));
      return std::nullopt;
    }
    sqlite3_bind_text(vacuum.get(), 1, copy.c_str(), -1, SQLITE_TRANSIENT);
    if (const int code = sqlite3_step(vacuum.get()); code != SQLITE_DONE) {
      error = reasonFrom(db.get(), code);
      return std::nullopt;
    }
    return copy;
  }
  error = "every name up to .kept-" + std::to_string(kMostCopies) + " is taken";
  return std::nullopt;
}

bool Preferences::Store::write(const std::string& key, std::int64_t value, std::string& error) {
  if (key.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "the key is too long";
    return false;
  }
  sqlite3_stmt* statement = upsert.get();
  sqlite3_reset(statement);
  // The key is bound, never spliced into the SQL: any text is a valid key.
  sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(statement, 2, value);
  const int code = sqlite3_step(statement);
  if (code != SQLITE_DONE) error = reasonFrom(db.get(), code);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return code == SQLITE_DONE;
}

Preferences::Preferences() = default;
Preferences::Preferences(Preferences&&) noexcept = default;
Preferences& Preferences::operator=(Preferences&&) noexcept = default;
Preferences::~Preferences() = default;

fs::path Preferences::defaultDataDir() {
  // The XDG rules say a relative XDG_DATA_HOME is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "kip";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".local" / "share" / "kip";
  }
  return fs::path("kip-data");
}

Preferences Preferences::open(const fs::path& dir, std::chrono::milliseconds lockWait) {
  return open(dir, lockWait, Making::AtOnce);
}

namespace {

// Nothing of a store in the folder: no file, nor a journal or log a crash left behind.
bool noStoreIn(const fs::path& dir) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path path = dir / Preferences::kFileName;
    path += suffix;
    std::error_code ec;  // set for a missing file too: the type is what tells
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return false;
  }
  return true;
}

}  // namespace

Preferences Preferences::open(const fs::path& dir, std::chrono::milliseconds lockWait, Making making) {
  Preferences prefs;
  if (making == Making::AtFirstWrite) {
    // The folder is made now all the same: one that cannot be is told at start-up (below).
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && noStoreIn(dir)) {
      prefs.waitingDir_ = dir;
      prefs.waitingLockWait_ = lockWait;
      return prefs;
    }
  }
  prefs.openInto(dir, lockWait);
  return prefs;
}

void Preferences::openInto(const fs::path& dir, std::chrono::milliseconds lockWait) {
  try {
    load(dir, lockWait);
  } catch (const std::exception& e) {
    store_.reset();
    values_.clear();
    warning_ = "preferences: cannot open the store in " + quoted(dir) + " (" + e.what() + ")" + std::string(kMemoryOnly);
  } catch (...) {
    store_.reset();
    values_.clear();
    warning_ = "preferences: cannot open the store in " + quoted(dir) + std::string(kMemoryOnly);
  }
  warning_ = asOneLine(std::move(warning_));
  if (!warning_.empty()) std::cerr << warning_ << std::endl;
}

void Preferences::makeWaitingStore() {
  if (!waitingDir_) return;
  const fs::path dir = std::move(*waitingDir_);
  waitingDir_.reset();
  openInto(dir, waitingLockWait_);
}

void Preferences::load(const fs::path& dir, std::chrono::milliseconds lockWait) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    warning_ = "preferences: cannot create the data folder " + quoted(dir) + " (" + ec.message() + ")" +
               std::string(kMemoryOnly);
    return;
  }
  const fs::path file = dir / kFileName;
  std::string note;
  Store::Opened opened = openSettingAside<Store::Opened>(
      file, words(), lockWait, [lockWait](const fs::path& path) { return Store::open(path, lockWait); }, note);
  if (opened.failure) {
    warning_ = std::move(note);
    return;
  }

  values_ = std::move(opened.values);
  store_ = std::move(opened.store);
  unreadKeys_ = std::move(opened.unreadKeys);

  auto addNote = [&note](const std::string& more) { note += note.empty() ? "preferences: " + more : "; " + more; };
  if (opened.skippedRows > 0) {
    addNote("ignored " + std::to_string(opened.skippedRows) + " entries of " + quoted(file) +
            " that are not numbers (left as they are; a copy of the store is kept before one is replaced)");
  }
  if (opened.convertedRows > 0) {
    addNote("read " + std::to_string(opened.convertedRows) + " entries of " + quoted(file) +
            " held as fractions as the whole numbers at or below them");
  }
  if (opened.readOnly) {
    store_.reset();
    addNote(quoted(file) + " is read-only" + std::string(kMemoryOnly));
  }
  warning_ = std::move(note);
}

std::int64_t Preferences::getInt(std::string_view key, std::int64_t fallback) const {
  const auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

bool Preferences::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Preferences::setInt(std::string_view key, std::int64_t value) {
  makeWaitingStore();
  auto it = values_.find(key);
  // Games tend to store the best score whenever they look at it: an unchanged value is already on
  // disk, so spare the sync (unless an earlier write failed and the disk may be behind).
  const bool unchanged = it != values_.end() && it->second == value && !writeFailureReported_;
  if (it == values_.end()) {
    it = values_.emplace(std::string(key), value).first;
  } else {
    it->second = value;
  }
  if (store_ && !unchanged && unreadKeys_.count(it->first)) {
    // The entry on disk says something that is not a number (a best score written as text by
    // hand or by another program): what it said is kept in a copy before our number replaces it.
    std::string error;
    if (const std::optional<fs::path> copy = store_->keepCopy(error)) {
      unreadKeys_.clear();  // the copy holds every one of them
      std::cerr << asOneLine("preferences: '" + it->first + "' held no number; kept the store as it was in " +
                             quoted(*copy) + " before replacing it")
                << std::endl;
    } else {
      // Without the copy the entry is not ours to replace: the new value lives in memory.
      std::cerr << asOneLine("preferences: '" + it->first + "' holds no number and no copy of the store could be kept (" +
                             error + "); the new value lasts only until the game closes")
                << std::endl;
      unreadKeys_.erase(it->first);
      memoryOnlyKeys_.insert(it->first);
    }
  }
  if (store_ && !unchanged && !memoryOnlyKeys_.count(it->first)) {
    std::string error;
    if (!store_->write(it->first, value, error) && !writeFailureReported_) {
      writeFailureReported_ = true;
      // The key is the game's, but may hold any byte: the line stays one line all the same.
      std::cerr << asOneLine("preferences: could not save '" + it->first + "' (" + error +
                             "); it and later changes may last only until the game closes")
                << std::endl;
    }
  }
  if (observer_) observer_(it->first, value);
}

void Preferences::setWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

const std::string& Preferences::warning() const {
  // Asked before the first write, the answer is the store's as it is made.
  const_cast<Preferences*>(this)->makeWaitingStore();
  return warning_;
}

bool Preferences::persistent() const {
  const_cast<Preferences*>(this)->makeWaitingStore();
  return store_ != nullptr;
}

}  // namespace kip
