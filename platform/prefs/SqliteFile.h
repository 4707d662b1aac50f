#pragma once
// What the two stores kept in SQLite files (the preferences and the local leaderboards) share:
// handles that close themselves, readable reasons, and the rules for a damaged file, which must
// never cost the player what was stored: it is moved aside, never overwritten, together with any
// journal SQLite keeps beside it.
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kip::sqlite {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string quoted(const std::filesystem::path& path);

// Warnings are promised as one line; SQLite's integrity report and odd paths are not.
std::string asOneLine(std::string text);

// SQLite's own message, plus the operating system's when it has one ("unable to open database
// file" alone does not tell a player that the folder is read-only).
std::string reasonFrom(sqlite3* db, int code);

// Whether the code says the file itself is bad (rather than busy, locked or unwritable).
bool meansDamaged(int code);

// Null when the statement cannot be prepared; sqlite3_errcode(db) says why.
Statement prepare(sqlite3* db, const char* sql);

// A file that does not even start like an SQLite database is damaged, and we say so before SQLite
// opens it: SQLite would treat a journal lying beside it as its own and reset it, and the journal
// is part of what we promise to keep. Nothing when the file is missing, empty or looks right.
std::optional<std::string> foreignHeader(const std::filesystem::path& file);

// Runs SQLite's quick integrity check. Nothing when the file is sound; else the reason, with
// `damaged` saying whether the file itself is bad.
std::optional<std::string> integrityProblem(sqlite3* db, bool& damaged);

// Moves a damaged file to the first free FILE.corrupt-N, with its journal files. The new path,
// or nothing with `error` set.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string& error);

// Why a store's file could not be used.
struct OpenFailure {
  bool damaged = false;  // the file itself is bad (then it is moved aside), not just unusable
  std::string reason;
};

// Opens the store at `path` with `openFile`, which gives an `Opened` with a member
// `std::optional<OpenFailure> failure`. A damaged file is moved aside and a fresh one opened in
// its place. `warning` says in words what happened ("SUBJECT: ..."), empty when all went well;
// the result's failure is still set when no file could be used, and then the warning ends with
// `memoryOnly`.
template <typename Opened, typename OpenFile>
Opened openSettingAside(const std::filesystem::path& path, const std::string& subject, const std::string& memoryOnly,
                        OpenFile openFile, std::string& warning) {
  Opened opened;
  if (std::optional<std::string> foreign = foreignHeader(path)) opened.failure = OpenFailure{true, *foreign};
  else opened = openFile(path);
  if (!opened.failure) return opened;
  if (!opened.failure->damaged) {
    warning = subject + ": cannot use " + quoted(path) + " (" + opened.failure->reason + ")" + memoryOnly;
    return opened;
  }
  const std::string damage = subject + ": " + quoted(path) + " is damaged (" + opened.failure->reason + ")";
  std::string moveError;
  const std::optional<std::filesystem::path> aside = moveAside(path, moveError);
  if (!aside) {
    warning = damage + " and could not be moved aside (" + moveError + "); left it as it is" + memoryOnly;
    return opened;
  }
  opened = openFile(path);
  if (opened.failure) {
    warning = damage + "; moved it to " + quoted(*aside) + " but cannot start a fresh store (" + opened.failure->reason +
              ")" + memoryOnly;
    return opened;
  }
  warning = damage + "; moved it to " + quoted(*aside) + " and started a fresh store";
  return opened;
}

}  // namespace kip::sqlite
