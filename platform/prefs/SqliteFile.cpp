#include "platform/prefs/SqliteFile.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace kip::sqlite {
namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string asOneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string reasonFrom(sqlite3* db, int code) {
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

std::optional<std::string> integrityProblem(sqlite3* db, bool& damaged) {
  // A full check reads every page; for our small files that is nothing, and it catches damage
  // that reading one table could step around.
  damaged = false;
  Statement check = prepare(db, "PRAGMA quick_check");
  if (!check) {
    const int code = sqlite3_errcode(db);
    damaged = meansDamaged(code);
    return reasonFrom(db, code);
  }
  const int code = sqlite3_step(check.get());
  if (code == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    const std::string verdict = text ? text : "";
    if (verdict == "ok") return std::nullopt;
    // The report can run to many lines; its start says enough.
    constexpr std::size_t kLongestReport = 160;
    damaged = true;
    return "integrity check failed: " + verdict.substr(0, kLongestReport);
  }
  if (code == SQLITE_DONE) return std::nullopt;
  damaged = meansDamaged(code);
  return reasonFrom(db, code);
}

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

}  // namespace kip::sqlite
