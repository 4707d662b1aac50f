#pragma once
// What the two stores kept in SQLite files (the preferences and the local leaderboards) share:
// handles that close themselves, readable one-line reasons, and the rules for a file at the store's
// place that is not a sound store of ours. Such a file must never cost the player what was stored,
// and never be written into: it is moved aside, together with any journal SQLite keeps beside it,
// and a fresh store is started.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kip::sqlite {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Why a store found locked could not be used, in words a player can act on.
inline constexpr const char* kLockedReason = "another program, perhaps another copy of the game, holds it locked";

std::string quoted(const std::filesystem::path& path);

// Warnings are promised as one line; SQLite's integrity report and odd paths are not. Names from
// the file (another program's tables, a link's target) may hold any byte: the ones that would
// break the line or drive the terminal become '?'.
std::string asOneLine(std::string text);

bool meansLocked(int code);
// Whether the code says the file itself is bad (rather than busy, locked or unwritable).
bool meansDamaged(int code);

// SQLite's own message, plus the operating system's when it has one ("unable to open database
// file" alone does not tell a player that the folder is read-only). A lock gets kLockedReason:
// SQLite's "database is locked" leaves a player guessing who holds it.
std::string reasonFrom(sqlite3* db, int code);

// Null when the statement cannot be prepared; sqlite3_errcode(db) says why.
Statement prepare(sqlite3* db, const char* sql);

// A column as text, embedded zeros kept. As text, not as raw bytes: a database kept in UTF-16
// holds our strings in UTF-16, and only SQLite's conversion makes them the UTF-8 the game uses.
std::string columnText(sqlite3_stmt* statement, int column);

// A link at the store's place (or a journal's) that leads nowhere would have SQLite create the
// file wherever it points, outside the data folder. Nothing when there is no such link.
std::optional<std::string> danglingLink(const std::filesystem::path& file);

// A FIFO, a device, a socket or a folder at the store's place (or a journal's), or a link to one:
// opening it would block the game for ever (a FIFO waits for a writer) or read without end, so it
// is never opened. Nothing when every one is a plain file or missing.
std::optional<std::string> notPlainFile(const std::filesystem::path& file);

// A file that does not even start like an SQLite database is damaged, and we say so before SQLite
// opens it: SQLite would treat a journal lying beside it as its own and reset it, and the journal
// is part of what we promise to keep. Nothing when the file is missing, empty or looks right.
std::optional<std::string> foreignHeader(const std::filesystem::path& file);

// Moves a damaged file to the first free FILE.corrupt-N, with its journal files: a journal left
// behind would be replayed into the fresh store. The new path, or nothing with `error` set.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string& error);

// What a store's database may hold to be ours: these tables with exactly these columns, these
// indexes on them, and nothing of anybody else's (SQLite's own sqlite_* bookkeeping aside). A
// table of ours may be missing (the store makes it); anything else is another program's data
// under our name, and writing our tables into it would mix the two.
struct Column {
  const char* name;
  const char* type;
  bool notNull;
  bool primaryKey;
};
// `create` is the statement the store makes it with (as SQLite keeps it, without IF NOT EXISTS):
// a table with our columns but a constraint of somebody else's (a CHECK, a UNIQUE) would pass the
// column checks and then refuse every write, so the whole statement must be ours too.
struct Table {
  const char* name;
  std::span<const Column> columns;
  const char* create;
};
struct Index {
  const char* name;
  const char* table;
  const char* create;
};
struct Shape {
  std::span<const Table> tables;
  std::span<const Index> indexes;
};

// Whether two CREATE statements say the same: equal word for word, whatever the spacing, the
// case of keywords and names, and the quotes around names.
bool sameStatement(const std::string& a, const std::string& b);

// Why a store's file could not be used.
struct OpenFailure {
  bool damaged = false;  // the file is bad or not ours (then it is moved aside), not just unusable
  std::string reason;
  bool foreign = false;  // with damaged: a sound database, but not ours
  bool locked = false;   // another program held it for longer than we wait
};

// The failure SQLite's `code` stands for.
OpenFailure failureFrom(sqlite3* db, int code);

// A database opened for a store, checked sound and ours.
struct CheckedDatabase {
  Database db;
  bool readOnly = false;
  std::vector<std::string> tables;  // the tables of ours it holds already
  std::optional<OpenFailure> failure;

  bool has(const char* table) const;
};

// Opens `file` read-write (creating it), waiting up to `lockWait` for another program's lock,
// runs the integrity check and compares what it holds with `ours`. Writes nothing.
CheckedDatabase openChecked(const std::filesystem::path& file, std::chrono::milliseconds lockWait, const Shape& ours);

// How a store speaks of itself in its warnings.
struct StoreWords {
  std::string subject;     // "preferences": starts every line
  std::string kind;        // "a preferences store": what a database of another program is not
  std::string memoryOnly;  // ends a line that leaves the values in memory for this run
};

// The line for `failure`, one that is not about the file's content (a lock, a read-only folder).
std::string unusableWarning(const std::filesystem::path& path, const OpenFailure& failure,
                            std::chrono::milliseconds lockWait, const StoreWords& words);

// The start of the line for a file that is damaged or not ours.
std::string damageWarning(const std::filesystem::path& path, const OpenFailure& failure, const StoreWords& words);

// Opens the store at `path` with `openFile`, which gives an `Opened` with a member
// `std::optional<OpenFailure> failure`. A dangling link at the store's place is refused; a file
// that is damaged or not ours is moved aside and a fresh one opened in its place. `warning` says
// in words what happened ("SUBJECT: ..."), empty when all went well; the result's failure is
// still set when no file could be used, and then the warning ends with `words.memoryOnly`.
template <typename Opened, typename OpenFile>
Opened openSettingAside(const std::filesystem::path& path, const StoreWords& words, std::chrono::milliseconds lockWait,
                        OpenFile openFile, std::string& warning) {
  Opened opened;
  std::optional<std::string> refused = danglingLink(path);
  if (!refused) refused = notPlainFile(path);
  if (refused) {
    opened.failure = OpenFailure{false, *refused};
    warning = words.subject + ": " + *refused + words.memoryOnly;
    return opened;
  }
  if (std::optional<std::string> foreign = foreignHeader(path)) opened.failure = OpenFailure{true, *foreign};
  else opened = openFile(path);
  if (!opened.failure) return opened;
  if (!opened.failure->damaged) {
    warning = unusableWarning(path, *opened.failure, lockWait, words);
    return opened;
  }
  const std::string damage = damageWarning(path, *opened.failure, words);
  std::string moveError;
  const std::optional<std::filesystem::path> aside = moveAside(path, moveError);
  if (!aside) {
    warning = damage + " and could not be moved aside (" + moveError + "); left it as it is" + words.memoryOnly;
    return opened;
  }
  opened = openFile(path);
  if (opened.failure) {
    warning = damage + "; moved it to " + quoted(*aside) + " but cannot start a fresh store (" + opened.failure->reason +
              ")" + words.memoryOnly;
    return opened;
  }
  warning = damage + "; moved it to " + quoted(*aside) + " and started a fresh store";
  return opened;
}

}  // namespace kip::sqlite
