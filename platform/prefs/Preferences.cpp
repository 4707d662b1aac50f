#include "platform/prefs/Preferences.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

namespace kip {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMemoryOnly = "; settings will last only until the game closes";
constexpr std::string_view kLockedReason = "another program, perhaps another copy of the game, holds it locked";

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The warning is promised as one line; SQLite's integrity report and odd paths are not.
// Names from the file (another program's tables, a link's target) may hold any byte: the ones that
// would break the line or drive the terminal become '?'.
std::string asOneLine(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') c = ' ';
    else if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

// SQLite's own message, plus the operating system's when it has one ("unable to open database
// file" alone does not tell a player that the folder is read-only).
bool meansLocked(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string reasonFrom(sqlite3* db, int code) {
  // SQLite's "database is locked" leaves a player guessing who holds it.
  if (meansLocked(code)) return std::string(kLockedReason);
  if (db == nullptr) return sqlite3_errstr(code);
  std::string reason = sqlite3_errmsg(db);
  if (const int osError = sqlite3_system_errno(db); osError != 0) {
    reason += ": ";
    reason += std::strerror(osError);
  }
  return reason;
}

bool meansDamaged(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

// What a database must hold to be ours: the one table below, in exactly this shape, and nothing
// of anybody else's (SQLite's own sqlite_* bookkeeping aside). Anything else is another program's
// data under our name, and writing our table into it would mix the two.
struct Column {
  const char* name;
  const char* type;
  bool notNull;
  bool primaryKey;
};
constexpr Column kPrefsColumns[] = {{"key", "TEXT", true, true}, {"value", "INTEGER", true, false}};

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? text : "";
}

bool sameWord(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Empty when the prefs table has our shape, else what differs.
std::string prefsShapeDifference(sqlite3* db) {
  Statement info = prepare(db, "PRAGMA table_info(prefs)");
  if (!info) return "its table 'prefs' cannot be read";
  std::size_t index = 0;
  while (sqlite3_step(info.get()) == SQLITE_ROW) {
    if (index >= std::size(kPrefsColumns)) return "its table 'prefs' has more columns than ours";
    const Column& want = kPrefsColumns[index++];
    const std::string name = columnText(info.get(), 1);
    const std::string type = columnText(info.get(), 2);
    const bool notNull = sqlite3_column_int(info.get(), 3) != 0;
    const bool primaryKey = sqlite3_column_int(info.get(), 5) != 0;
    if (name != want.name || !sameWord(type, want.type) || notNull != want.notNull || primaryKey != want.primaryKey) {
      return "its table 'prefs' has a column '" + name + "' where ours has '" + want.name + " " + want.type + "'";
    }
  }
  if (index != std::size(kPrefsColumns)) return "its table 'prefs' has fewer columns than ours";
  return "";
}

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

// A file that does not even start like an SQLite database is damaged, and we say so before SQLite
// opens it: SQLite would treat a journal lying beside it as its own and reset it, and the journal
// is part of what we promise to keep.
std::optional<std::string> foreignHeader(const fs::path& file) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;  // missing or unreadable: SQLite gives the better message
  char head[sizeof kMagic] = {};
  in.read(head, sizeof head);
  const auto got = static_cast<std::size_t>(in.gcount());
  // An empty file is a valid empty database.
  if (got == 0 || std::memcmp(head, kMagic, got) == 0) return std::nullopt;
  return std::string("not an SQLite database");
}

// Moves a damaged store to the first free prefs.sqlite.corrupt-N, together with any journal files
// SQLite keeps beside it: a journal left behind would be replayed into the fresh store.
std::optional<fs::path> moveAside(const fs::path& file, std::string& error) {
  constexpr int kMostAsideCopies = 9999;
  for (int n = 1; n <= kMostAsideCopies; ++n) {
    fs::path aside = file;
    aside += ".corrupt-" + std::to_string(n);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(aside, ec);
    if (status.type() != fs::file_type::not_found) {
      if (!ec) continue;  // taken: earlier damage is kept, never replaced
      error = "cannot check " + quoted(aside) + ": " + ec.message();
      return std::nullopt;
    }
    fs::rename(file, aside, ec);
    if (ec) {
      error = ec.message();
      return std::nullopt;
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      fs::path companion = file;
      companion += suffix;
      if (fs::symlink_status(companion, ec).type() == fs::file_type::not_found) continue;
      fs::path companionAside = aside;
      companionAside += suffix;
      fs::rename(companion, companionAside, ec);
      if (ec) {
        error = "moved it to " + quoted(aside) + " but not its " + quoted(companion) + ": " + ec.message();
        return std::nullopt;
      }
    }
    return aside;
  }
  error = "every name up to .corrupt-" + std::to_string(kMostAsideCopies) + " is taken";
  return std::nullopt;
}

}  // namespace

struct Preferences::Store {
  Database db;
  Statement upsert;

  struct Failure {
    bool damaged = false;  // the file itself is bad (then it is moved aside), not just unusable
    std::string reason;
    bool foreign = false;  // with damaged: a sound database, but not ours
  };
  struct Opened {
    std::unique_ptr<Store> store;  // null on failure
    std::map<std::string, std::int64_t, std::less<>> values;
    std::optional<Failure> failure;
    bool readOnly = false;
    int skippedRows = 0;    // rows whose value says no number
    int convertedRows = 0;  // rows held as real numbers, read as whole numbers
  };

  static Opened open(const fs::path& file, std::chrono::milliseconds lockWait);
  bool write(const std::string& key, std::int64_t value, std::string& error);
};

Preferences::Store::Opened Preferences::Store::open(const fs::path& file, std::chrono::milliseconds lockWait) {
  Opened result;
  auto fail = [&result](bool damaged, std::string reason, bool foreign = false) {
    result.failure = Failure{damaged, std::move(reason), foreign};
    result.values.clear();
    return std::move(result);
  };

  sqlite3* raw = nullptr;
  const int openCode = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  if (openCode != SQLITE_OK) return fail(false, reasonFrom(db.get(), openCode));
  // A second copy of the game finishing a write should not cost us the store.
  sqlite3_busy_timeout(db.get(), static_cast<int>(std::min<std::chrono::milliseconds::rep>(lockWait.count(), INT_MAX)));

  // A full check reads every page; for a file of a few keys that is nothing, and it catches damage
  // that reading one table could step around.
  {
    Statement check = prepare(db.get(), "PRAGMA quick_check");
    if (!check) {
      const int code = sqlite3_errcode(db.get());
      return fail(meansDamaged(code), reasonFrom(db.get(), code));
    }
    const int code = sqlite3_step(check.get());
    if (code == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
      const std::string verdict = text ? text : "";
      if (verdict != "ok") {
        // The report can run to many lines; its start says enough.
        constexpr std::size_t kLongestReport = 160;
        return fail(true, "integrity check failed: " + verdict.substr(0, kLongestReport));
      }
    } else if (code != SQLITE_DONE) {
      return fail(meansDamaged(code), reasonFrom(db.get(), code));
    }
  }

  result.readOnly = sqlite3_db_readonly(db.get(), "main") == 1;
  bool hasTable = false;
  {
    Statement schema = prepare(db.get(), "SELECT type, name FROM sqlite_master");
    if (!schema) {
      const int code = sqlite3_errcode(db.get());
      return fail(meansDamaged(code), reasonFrom(db.get(), code));
    }
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(schema.get())) == SQLITE_ROW) {
      const std::string type = columnText(schema.get(), 0);
      const std::string name = columnText(schema.get(), 1);
      if (type == "table" && name == "prefs") {
        hasTable = true;
      } else if (name.rfind("sqlite_", 0) != 0) {
        return fail(true, "it holds a " + type + " '" + name + "' that is not ours", true);
      }
    }
    if (code != SQLITE_DONE) return fail(meansDamaged(code), reasonFrom(db.get(), code));
  }
  if (hasTable) {
    if (std::string difference = prefsShapeDifference(db.get()); !difference.empty()) {
      return fail(true, difference, true);
    }
  }
  if (!result.readOnly) {
    // Rollback journal with full syncs: each write is on disk, whole or not at all, once setInt
    // returns. The table is made only when missing, so that reading a store another copy of the
    // game is writing to needs no write lock.
    if (const int code = sqlite3_exec(db.get(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        code != SQLITE_OK) {
      return fail(meansDamaged(code), reasonFrom(db.get(), code));
    }
    if (!hasTable) {
      const char* create =
          "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID";
      if (const int code = sqlite3_exec(db.get(), create, nullptr, nullptr, nullptr); code != SQLITE_OK) {
        return fail(meansDamaged(code), reasonFrom(db.get(), code));
      }
      hasTable = true;
    }
  }

  if (hasTable) {
    Statement select = prepare(db.get(), "SELECT key, value FROM prefs");
    if (!select) {
      // Somebody else's database under our name: keep it, but do not read it as ours.
      const int code = sqlite3_errcode(db.get());
      if (meansDamaged(code)) return fail(true, reasonFrom(db.get(), code));
      return fail(true, "not a preferences store (" + reasonFrom(db.get(), code) + ")");
    }
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
      const std::optional<std::int64_t> value = wholeNumberFrom(select.get(), 1);
      if (!value) {
        ++result.skippedRows;
        continue;
      }
      if (sqlite3_column_type(select.get(), 1) != SQLITE_INTEGER) ++result.convertedRows;
      // As text, not as raw bytes: a database kept in UTF-16 holds our keys in UTF-16, and only
      // SQLite's conversion makes them the UTF-8 keys the game asks for (embedded zeros kept).
      const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
      const int keyBytes = sqlite3_column_bytes(select.get(), 0);
      std::string key = keyText ? std::string(keyText, static_cast<std::size_t>(keyBytes)) : std::string();
      result.values[std::move(key)] = *value;
    }
    if (code != SQLITE_DONE) return fail(meansDamaged(code), reasonFrom(db.get(), code));
  }

  auto store = std::make_unique<Store>();
  if (!result.readOnly) {
    store->upsert = prepare(
        db.get(), "INSERT INTO prefs (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!store->upsert) return fail(false, reasonFrom(db.get(), sqlite3_errcode(db.get())));
  }
  store->db = std::move(db);
  result.store = std::move(store);
  return result;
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
  Preferences prefs;
  try {
    prefs.load(dir, lockWait);
  } catch (const std::exception& e) {
    prefs.store_.reset();
    prefs.values_.clear();
    prefs.warning_ = "preferences: cannot open the store in " + quoted(dir) + " (" + e.what() + ")" +
                     std::string(kMemoryOnly);
  } catch (...) {
    prefs.store_.reset();
    prefs.values_.clear();
    prefs.warning_ = "preferences: cannot open the store in " + quoted(dir) + std::string(kMemoryOnly);
  }
  prefs.warning_ = asOneLine(std::move(prefs.warning_));
  if (!prefs.warning_.empty()) std::cerr << prefs.warning_ << std::endl;
  return prefs;
}

// A link at the store's place (or a journal's) that leads nowhere would have SQLite create the
// file wherever it points, outside the data folder.
std::optional<std::string> danglingLink(const fs::path& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path path = file;
    path += suffix;
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::symlink) continue;
    if (fs::exists(path, ec) && !ec) continue;
    const fs::path target = fs::read_symlink(path, ec);
    return quoted(path) + " is a link to " + (ec ? std::string("a missing file") : quoted(target)) +
           ", which does not exist; not following it";
  }
  return std::nullopt;
}

void Preferences::load(const fs::path& dir, std::chrono::milliseconds lockWait) {
  const std::string memoryOnly(kMemoryOnly);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    warning_ = "preferences: cannot create the data folder " + quoted(dir) + " (" + ec.message() + ")" + memoryOnly;
    return;
  }
  const fs::path file = dir / kFileName;
  if (std::optional<std::string> link = danglingLink(file)) {
    warning_ = "preferences: " + *link + memoryOnly;
    return;
  }

  Store::Opened opened;
  if (std::optional<std::string> foreign = foreignHeader(file)) {
    opened.failure = Store::Failure{true, *foreign};
  } else {
    opened = Store::open(file, lockWait);
  }
  if (opened.failure && !opened.failure->damaged) {
    if (opened.failure->reason == kLockedReason) {
      warning_ = "preferences: " + quoted(file) + " is in use: " + std::string(kLockedReason) + " (waited " +
                 std::to_string(lockWait.count()) + " ms)" + memoryOnly;
      return;
    }
    warning_ = "preferences: cannot use " + quoted(file) + " (" + opened.failure->reason + ")" + memoryOnly;
    return;
  }

  std::string damageNote;
  if (opened.failure) {
    const std::string damage = "preferences: " + quoted(file) +
                               (opened.failure->foreign ? " is not a preferences store (" : " is damaged (") +
                               opened.failure->reason + ")";
    std::string moveError;
    const std::optional<fs::path> aside = moveAside(file, moveError);
    if (!aside) {
      warning_ = damage + " and could not be moved aside (" + moveError + "); left it as it is" + memoryOnly;
      return;
    }
    opened = Store::open(file, lockWait);
    if (opened.failure) {
      warning_ = damage + "; moved it to " + quoted(*aside) + " but cannot start a fresh store (" +
                 opened.failure->reason + ")" + memoryOnly;
      return;
    }
    damageNote = damage + "; moved it to " + quoted(*aside) + " and started a fresh store";
  }

  values_ = std::move(opened.values);
  store_ = std::move(opened.store);

  std::string note = damageNote;
  auto addNote = [&note](const std::string& more) { note += note.empty() ? "preferences: " + more : "; " + more; };
  if (opened.skippedRows > 0) {
    addNote("ignored " + std::to_string(opened.skippedRows) + " entries of " + quoted(file) +
            " that are not numbers");
  }
  if (opened.convertedRows > 0) {
    addNote("read " + std::to_string(opened.convertedRows) + " entries of " + quoted(file) +
            " held as fractions as the whole numbers at or below them");
  }
  if (opened.readOnly) {
    store_.reset();
    addNote(quoted(file) + " is read-only" + memoryOnly);
  }
  warning_ = std::move(note);
}

std::int64_t Preferences::getInt(std::string_view key, std::int64_t fallback) const {
  const auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

bool Preferences::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Preferences::setInt(std::string_view key, std::int64_t value) {
  auto it = values_.find(key);
  // Games tend to store the best score whenever they look at it: an unchanged value is already on
  // disk, so spare the sync (unless an earlier write failed and the disk may be behind).
  const bool unchanged = it != values_.end() && it->second == value && !writeFailureReported_;
  if (it == values_.end()) {
    it = values_.emplace(std::string(key), value).first;
  } else {
    it->second = value;
  }
  if (store_ && !unchanged) {
    std::string error;
    if (!store_->write(it->first, value, error) && !writeFailureReported_) {
      writeFailureReported_ = true;
      std::cerr << "preferences: could not save '" << it->first << "' (" << error
                << "); it and later changes may last only until the game closes" << std::endl;
    }
  }
  if (observer_) observer_(it->first, value);
}

void Preferences::setWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

const std::string& Preferences::warning() const { return warning_; }

bool Preferences::persistent() const { return store_ != nullptr; }

}  // namespace kip
