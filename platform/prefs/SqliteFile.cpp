/*
 * Opens an SQLite file and accepts it only if it is sound and each table and index in it has the
 * shape the caller describes. danglingLink, notPlainFile and foreignHeader look at the path
 * without SQLite, so they help only when asked before openChecked, which may create the file.
 * openChecked then gives back either an open connection with the tables it found, or a closed one
 * with an OpenFailure. That failure's flags choose between the two warning texts and tell damage,
 * which moveAside can put out of the way, from a lock.
 */
#include "platform/prefs/SqliteFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kip::sqlite {
namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Gives one character for each byte, so the length stays the same: "a", tab, "b", newline becomes
// "a?b ". Bytes from 0x80 up pass untouched, which keeps UTF-8 text whole.
std::string asOneLine(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') c = ' ';
    else if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

bool meansLocked(int code) {
  // Extended result codes carry the primary code in their low byte. SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xff is 5, SQLITE_BUSY; without the mask it would not count as a lock.
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool meansDamaged(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Must be called before another call on the same connection, since SQLite keeps just the latest
// error there. A null db still gets a text, from the code alone.
std::string reasonFrom(sqlite3* db, int code) {
  if (meansLocked(code)) return kLockedReason;
  if (db == nullptr) return sqlite3_errstr(code);
  std::string reason = sqlite3_errmsg(db);
  // The system's own error, when there is one, says more than SQLite's general message: a full
  // disk or a refused permission, for instance.
  if (const int osError = sqlite3_system_errno(db); osError != 0) {
    reason += ": ";
    reason += std::strerror(osError);
  }
  return reason;
}

OpenFailure failureFrom(sqlite3* db, int code) {
  OpenFailure failure;
  failure.damaged = meansDamaged(code);
  failure.locked = meansLocked(code);
  failure.reason = reasonFrom(db, code);
  return failure;
}

// Null means the statement did not compile. The error then stays on the connection, where callers
// fetch it with sqlite3_errcode.
Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  // The byte count is asked for after the text, because sqlite3_column_text may convert the value
  // and so change its size. Using the count also keeps zero bytes inside the text. An SQL NULL
  // comes out as an empty string.
  const int bytes = sqlite3_column_bytes(statement, column);
  return text ? std::string(text, static_cast<std::size_t>(bytes)) : std::string();
}

// Opening with the create flag would follow such a link and make a new file wherever it points.
// The journal, log and index names are tested too, as SQLite opens those by itself beside the main
// file.
std::optional<std::string> danglingLink(const fs::path& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path path = file;
    path += suffix;
    std::error_code ec;
    // symlink_status looks at the link itself, while exists below follows it; a link that leads to
    // something there passes.
    if (fs::symlink_status(path, ec).type() != fs::file_type::symlink) continue;
    if (fs::exists(path, ec) && !ec) continue;
    const fs::path target = fs::read_symlink(path, ec);
    return quoted(path) + " is a link to " + (ec ? std::string("a missing file") : quoted(target)) +
           ", which does not exist; not following it";
  }
  return std::nullopt;
}

// Opening a FIFO could block, and a device could react to being read, so the kind is settled from
// file status alone. Links are followed: one to a regular file passes, and a dangling one counts
// as not found here, which is why danglingLink is a separate test.
std::optional<std::string> notPlainFile(const fs::path& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path path = file;
    path += suffix;
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    // The type is tested before ec because a missing file may set ec as well, and missing is fine.
    if (type == fs::file_type::not_found || type == fs::file_type::regular) continue;
    const char* what = type == fs::file_type::fifo        ? "a FIFO"
                       : type == fs::file_type::directory ? "a folder"
                       : type == fs::file_type::socket    ? "a socket"
                       : type == fs::file_type::block || type == fs::file_type::character ? "a device"
                                                                                          : "of another kind";
    if (ec) return quoted(path) + " cannot be looked at (" + ec.message() + "); not opening it";
    return quoted(path) + " is " + what + ", not a plain file; not opening it";
  }
  return std::nullopt;
}

std::optional<std::string> foreignHeader(const fs::path& file) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;  // missing or unreadable: SQLite gives the better message
  char head[sizeof kMagic] = {};
  in.read(head, sizeof head);
  // Only the bytes read are compared, so a file cut off inside the header, say after the 6 bytes
  // "SQLite", passes here and is left to SQLite's own check.
  const auto got = static_cast<std::size_t>(in.gcount());
  // An empty file is a valid empty database.
  if (got == 0 || std::memcmp(head, kMagic, got) == 0) return std::nullopt;
  return std::string("not an SQLite database");
}

// Takes the first free number: with .corrupt-1 present the file becomes .corrupt-2. On failure the
// result is empty and error says why.
std::optional<fs::path> moveAside(const fs::path& file, std::string& error) {
  constexpr int kMostAsideCopies = 9999;
  for (int n = 1; n <= kMostAsideCopies; ++n) {
    fs::path aside = file;
    aside += ".corrupt-" + std::to_string(n);
    std::error_code ec;
    // Does not follow links, so even a dangling link counts as a taken name.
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
    // SQLite finds a journal or log by the database's name plus the suffix. Moving them under the
    // new name keeps them with their file, and keeps a fresh database at the old name from picking
    // up a journal that is not its own.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      fs::path companion = file;
      companion += suffix;
      if (fs::symlink_status(companion, ec).type() == fs::file_type::not_found) continue;
      fs::path companionAside = aside;
      companionAside += suffix;
      fs::rename(companion, companionAside, ec);
      if (ec) {
        // The main file has already moved by now and is not moved back, so the message names both
        // places.
        error = "moved it to " + quoted(aside) + " but not its " + quoted(companion) + ": " + ec.message();
        return std::nullopt;
      }
    }
    return aside;
  }
  error = "every name up to .corrupt-" + std::to_string(kMostAsideCopies) + " is taken";
  return std::nullopt;
}

namespace {

// Ignores case because SQLite reports a column's type as it was written: "text" and "TEXT" are the
// same type.
bool sameWord(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

const char* article(const std::string& word) {
  return !word.empty() && std::strchr("aeiouAEIOU", word[0]) != nullptr ? "an" : "a";
}

// SQLite's quick integrity check: nothing when the file is sound.
std::optional<OpenFailure> integrityFailure(sqlite3* db) {
  // A full check reads every page; for our small files that is nothing, and it catches damage
  // that reading one table could step around.
  Statement check = prepare(db, "PRAGMA quick_check");
  // Damage or a lock can show up while preparing or while stepping, so both paths turn the code
  // into a failure.
  if (!check) return failureFrom(db, sqlite3_errcode(db));
  const int code = sqlite3_step(check.get());
  if (code == SQLITE_ROW) {
    const std::string verdict = columnText(check.get(), 0);
    if (verdict == "ok") return std::nullopt;
    // The report can run to many lines; its start says enough.
    constexpr std::size_t kLongestReport = 160;
    return OpenFailure{true, "integrity check failed: " + verdict.substr(0, kLongestReport)};
  }
  if (code == SQLITE_DONE) return std::nullopt;
  return failureFrom(db, code);
}

// Empty when `table` in the database has the columns of ours, else what differs (or a failure).
std::string columnDifference(sqlite3* db, const Table& table, std::optional<OpenFailure>& failure) {
  const std::string named = "its table '" + std::string(table.name) + "'";
  Statement info = prepare(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
  if (!info) return named + " cannot be read";
  sqlite3_bind_text(info.get(), 1, table.name, -1, SQLITE_STATIC);
  std::size_t index = 0;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(info.get())) == SQLITE_ROW) {
    if (index >= table.columns.size()) return named + " has more columns than ours";
    const Column& want = table.columns[index++];
    const std::string name = columnText(info.get(), 0);
    const std::string type = columnText(info.get(), 1);
    const bool notNull = sqlite3_column_int(info.get(), 2) != 0;
    // pk is the column's place in the key, counted from 1: a two-column key gives 1 and 2, and
    // both simply mean true here.
    const bool primaryKey = sqlite3_column_int(info.get(), 3) != 0;
    if (name != want.name || !sameWord(type, want.type) || notNull != want.notNull || primaryKey != want.primaryKey) {
      return named + " has a column '" + name + "' where ours has '" + want.name + " " + want.type + "'";
    }
  }
  if (code != SQLITE_DONE) {
    // An error while reading says nothing about the shape. It goes out through failure with an
    // empty text, so the caller must look at failure before the text.
    failure = failureFrom(db, code);
    return "";
  }
  // Extra columns were turned down inside the loop; this catches the opposite, such as two rows
  // read where ours has three.
  if (index != table.columns.size()) return named + " has fewer columns than ours";
  return "";
}

}  // namespace

namespace {

// The words of an SQL statement: names and keywords upper-cased and unquoted, string literals as
// they are, every other mark a word of its own.
std::vector<std::string> sqlWords(const std::string& sql) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto upper = [](std::string w) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
  };
  while (i < sql.size()) {
    const auto c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '\'') {
      // A doubled quote inside a literal stands for one quote and does not end it, so 'it''s' is a
      // single word. A literal left open runs to the end of the text.
      std::size_t end = i + 1;
      while (end < sql.size() && !(sql[end] == '\'' && (end + 1 >= sql.size() || sql[end + 1] != '\''))) end += sql[end] == '\'' ? 2 : 1;
      words.push_back(sql.substr(i, end + 1 - i));
      i = end + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      const std::size_t end = sql.find(close, i + 1);
      words.push_back(upper(sql.substr(i + 1, (end == std::string::npos ? sql.size() : end) - i - 1)));
      i = end == std::string::npos ? sql.size() : end + 1;
    } else if (std::isalnum(c) || c == '_' || c >= 0x80) {
      std::size_t end = i;
      while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_' ||
                                  static_cast<unsigned char>(sql[end]) >= 0x80))
        ++end;
      words.push_back(upper(sql.substr(i, end - i)));
      i = end;
    } else {
      words.emplace_back(1, static_cast<char>(c));
      ++i;
    }
  }
  // A closing semicolon is optional and does not change the statement.
  if (!words.empty() && words.back() == ";") words.pop_back();
  return words;
}

}  // namespace

bool sameStatement(const std::string& a, const std::string& b) { return sqlWords(a) == sqlWords(b); }

bool CheckedDatabase::has(const char* table) const {
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// A failed result has a null db and its failure set; a good one has an open db and the names of
// our tables that exist. A new, empty file is good and has no tables, so the caller asks has() to
// learn what must still be made.
CheckedDatabase openChecked(const fs::path& file, std::chrono::milliseconds lockWait, const Shape& ours) {
  CheckedDatabase result;
  auto fail = [&result](OpenFailure failure) {
    result.failure = std::move(failure);
    // A store in write-ahead mode would have its log checkpointed into the file as we close it:
    // a file we turn down goes aside as we found it, its log and index beside it, not rewritten.
    if (result.db) sqlite3_db_config(result.db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    result.db.reset();
    return std::move(result);
  };
  auto notOurs = [&fail](std::string reason) { return fail(OpenFailure{true, std::move(reason), true}); };

  sqlite3* raw = nullptr;
  const int openCode = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Taken over before the code is checked: SQLite usually hands back a connection even when
  // opening fails, and it holds the error text and must be closed.
  result.db.reset(raw);
  if (openCode != SQLITE_OK) {
    OpenFailure failure = failureFrom(result.db.get(), openCode);
    failure.damaged = false;  // a file SQLite cannot even open is left where it is
    return fail(std::move(failure));
  }
  sqlite3* db = result.db.get();
  // A second copy of the game finishing a write should not cost us the store.
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(lockWait.count(), 0, INT_MAX);
  // Set before the first statement, so the integrity check waits for a lock too. The clamp fits
  // the wait to SQLite's int: -5 ms becomes 0, which means no waiting.
  sqlite3_busy_timeout(db, static_cast<int>(wait));

  if (std::optional<OpenFailure> failure = integrityFailure(db)) return fail(std::move(*failure));
  // Asking for write access is not proof of getting it: SQLite falls back to reading only when the
  // file is write-protected.
  result.readOnly = sqlite3_db_readonly(db, "main") == 1;

  std::vector<std::pair<std::string, std::string>> made;  // our tables found, with their CREATE statements
  Statement schema = prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
  if (!schema) return fail(failureFrom(db, sqlite3_errcode(db)));
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(schema.get())) == SQLITE_ROW) {
    const std::string type = columnText(schema.get(), 0);
    const std::string name = columnText(schema.get(), 1);
    const std::string onTable = columnText(schema.get(), 2);
    const std::string sql = columnText(schema.get(), 3);
    // SQLite reserves this prefix for its own objects, such as the automatic index behind a
    // primary key.
    if (name.rfind("sqlite_", 0) == 0) continue;
    const auto table = std::find_if(ours.tables.begin(), ours.tables.end(), [&](const Table& t) { return name == t.name; });
    const bool ourTable = type == "table" && table != ours.tables.end();
    const auto index = std::find_if(ours.indexes.begin(), ours.indexes.end(),
                                    [&](const Index& i) { return name == i.name && onTable == i.table; });
    const bool ourIndex = type == "index" && index != ours.indexes.end();
    if (ourTable) {
      result.tables.push_back(name);
      made.emplace_back(table->name, sql);
    } else if (ourIndex) {
      if (!sameStatement(sql, index->create)) return notOurs("its index '" + name + "' is not made as ours is");
    } else {
      // Views, triggers and unknown tables or indexes all end here; one of them is enough to turn
      // the file down.
      return notOurs("it holds " + std::string(article(type)) + " " + type + " '" + name + "' that is not ours");
    }
  }
  if (code != SQLITE_DONE) return fail(failureFrom(db, code));
  schema.reset();

  for (const Table& table : ours.tables) {
    // A table not there yet is no fault; only those present must match.
    if (!result.has(table.name)) continue;
    std::optional<OpenFailure> failure;
    std::string difference = columnDifference(db, table, failure);
    if (failure) return fail(std::move(*failure));
    if (!difference.empty()) return notOurs(std::move(difference));
    // Our columns, but perhaps a constraint of somebody else's besides.
    for (const auto& [name, sql] : made)
      if (name == table.name && !sameStatement(sql, table.create))
        return notOurs("its table '" + name + "' has constraints or options ours has not");
  }
  return result;
}

// For a file left in place. A lock gets its own wording with the time waited, such as "(waited
// 2000 ms)", since the file itself may be fine.
std::string unusableWarning(const fs::path& path, const OpenFailure& failure, std::chrono::milliseconds lockWait,
                            const StoreWords& words) {
  if (failure.locked) {
    return words.subject + ": " + quoted(path) + " is in use: " + kLockedReason + " (waited " +
           std::to_string(lockWait.count()) + " ms)" + words.memoryOnly;
  }
  return words.subject + ": cannot use " + quoted(path) + " (" + failure.reason + ")" + words.memoryOnly;
}

std::string damageWarning(const fs::path& path, const OpenFailure& failure, const StoreWords& words) {
  return words.subject + ": " + quoted(path) + (failure.foreign ? " is not " + words.kind + " (" : " is damaged (") +
         failure.reason + ")";
}

}  // namespace kip::sqlite
