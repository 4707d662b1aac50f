#include "platform/prefs/Preferences.h"

#include "platform/prefs/SqliteFile.h"

#include <climits>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>

namespace kip {
namespace fs = std::filesystem;

using namespace sqlite;

namespace {

constexpr std::string_view kMemoryOnly = "; settings will last only until the game closes";

}  // namespace

struct Preferences::Store {
  Database db;
  Statement upsert;

  using Failure = OpenFailure;
  struct Opened {
    std::unique_ptr<Store> store;  // null on failure
    std::map<std::string, std::int64_t, std::less<>> values;
    std::optional<Failure> failure;
    bool readOnly = false;
    int skippedRows = 0;  // rows whose value is not a whole number
  };

  static Opened open(const fs::path& file);
  bool write(const std::string& key, std::int64_t value, std::string& error);
};

Preferences::Store::Opened Preferences::Store::open(const fs::path& file) {
  Opened result;
  auto fail = [&result](bool damaged, std::string reason) {
    result.failure = Failure{damaged, std::move(reason)};
    result.values.clear();
    return std::move(result);
  };

  sqlite3* raw = nullptr;
  const int openCode = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  if (openCode != SQLITE_OK) return fail(false, reasonFrom(db.get(), openCode));
  // A second copy of the game finishing a write should not cost us the store.
  sqlite3_busy_timeout(db.get(), 250);

  {
    bool damaged = false;
    if (std::optional<std::string> problem = integrityProblem(db.get(), damaged)) return fail(damaged, *problem);
  }

  result.readOnly = sqlite3_db_readonly(db.get(), "main") == 1;
  bool hasTable = false;
  {
    Statement find = prepare(db.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'prefs'");
    if (!find) return fail(false, reasonFrom(db.get(), sqlite3_errcode(db.get())));
    hasTable = sqlite3_step(find.get()) == SQLITE_ROW;
  }
  if (!result.readOnly) {
    // Rollback journal with full syncs: each write is on disk, whole or not at all, once setInt returns.
    const char* setup =
        "PRAGMA synchronous = FULL;"
        "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;";
    if (const int code = sqlite3_exec(db.get(), setup, nullptr, nullptr, nullptr); code != SQLITE_OK) {
      return fail(meansDamaged(code), reasonFrom(db.get(), code));
    }
    hasTable = true;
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
      if (sqlite3_column_type(select.get(), 1) != SQLITE_INTEGER) {
        ++result.skippedRows;
        continue;
      }
      const auto* keyText = static_cast<const char*>(sqlite3_column_blob(select.get(), 0));
      const int keyBytes = sqlite3_column_bytes(select.get(), 0);
      std::string key = keyText ? std::string(keyText, static_cast<std::size_t>(keyBytes)) : std::string();
      result.values[std::move(key)] = sqlite3_column_int64(select.get(), 1);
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

Preferences Preferences::open(const fs::path& dir) {
  Preferences prefs;
  try {
    prefs.load(dir);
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

void Preferences::load(const fs::path& dir) {
  const std::string memoryOnly(kMemoryOnly);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    warning_ = "preferences: cannot create the data folder " + quoted(dir) + " (" + ec.message() + ")" + memoryOnly;
    return;
  }
  const fs::path file = dir / kFileName;

  std::string damageNote;
  Store::Opened opened = openSettingAside<Store::Opened>(file, "preferences", memoryOnly, Store::open, damageNote);
  if (opened.failure) {
    warning_ = std::move(damageNote);
    return;
  }

  values_ = std::move(opened.values);
  store_ = std::move(opened.store);

  std::string note = damageNote;
  auto addNote = [&note](const std::string& more) { note += note.empty() ? "preferences: " + more : "; " + more; };
  if (opened.skippedRows > 0) {
    addNote("ignored " + std::to_string(opened.skippedRows) + " entries of " + quoted(file) +
            " that are not whole numbers");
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
