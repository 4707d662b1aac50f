// Fuzz target: the stored preferences, given whatever a file at their place can hold. An input is
// either a whole database file (it begins with SQLite's own header) or an SQL script that lays
// one down, optionally followed by a zero byte and bytes that are then scribbled over the file
// (offset high, offset low, value; repeated). The store is then opened, read, written and opened
// again, as the game does. Whatever the file, the game gets a working store, at worst one line
// of warning, and nothing outside the data folder changes.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/prefs/Preferences.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
namespace fs = std::filesystem;

fs::path gDir;
std::ostringstream gWarnings;  // the store's warnings, kept off the terminal

void removeScratch() {
  std::error_code ec;
  if (!gDir.empty()) fs::remove_all(gDir, ec);
}

// The script may build any schema and data, but not reach outside its own database.
int authorise(void*, int action, const char* detail, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA: {
      static const char* const kAllowed[] = {"journal_mode", "page_size", "user_version", "application_id",
                                             "auto_vacuum",  "encoding",  "writable_schema", "schema_version"};
      const std::string name = detail ? detail : "";
      for (const char* allowed : kAllowed)
        if (name == allowed) return SQLITE_OK;
      return SQLITE_DENY;
    }
    default:
      return SQLITE_OK;
  }
}

bool mentions(std::string text, const char* word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(word) != std::string::npos;
}

void layDown(const std::string& input, const fs::path& file) {
  static constexpr char kMagic[] = "SQLite format 3";
  if (input.rfind(std::string(kMagic, sizeof kMagic), 0) == 0) {
    std::ofstream(file, std::ios::binary) << input;
    return;
  }
  const std::size_t zero = input.find('\0');
  const std::string sql = input.substr(0, zero);
  // VACUUM INTO writes a copy wherever it is told.
  if (mentions(sql, "vacuum")) return;
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, authorise, nullptr);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  if (zero == std::string::npos) return;
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  for (std::size_t i = zero + 1; i + 2 < input.size() && f; i += 3) {
    const auto offset = static_cast<std::streamoff>((static_cast<unsigned char>(input[i]) << 8) |
                                                    static_cast<unsigned char>(input[i + 1]));
    f.seekp(offset);
    f.put(input[i + 2]);
  }
}

void expectOnlyOurFiles() {
  for (const auto& entry : fs::directory_iterator(gDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(std::string(kip::Preferences::kFileName), 0) != 0)
      kipfuzz::broken("the store keeps to its own files", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "kip-fuzz-prefs-XXXXXX").string();
  if (!mkdtemp(pattern.data())) kipfuzz::broken("a scratch folder", pattern);
  gDir = pattern;
  std::atexit(removeScratch);
  std::cerr.rdbuf(gWarnings.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (gDir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  for (const auto& entry : fs::directory_iterator(gDir)) fs::remove_all(entry.path());
  const std::string input(reinterpret_cast<const char*>(data), size);
  layDown(input, gDir / kip::Preferences::kFileName);

  constexpr std::chrono::milliseconds kNoWait{0};
  std::int64_t written = 0;
  bool kept = false;
  {
    kip::Preferences prefs = kip::Preferences::open(gDir, kNoWait);
    if (!prefs.warning().empty()) kipfuzz::expectOneLine(prefs.warning());
    const std::int64_t best = prefs.getInt("TopScore", 0);
    prefs.getInt("AdsRemoved", 0);
    written = best == INT64_MAX ? best : best + 1;
    prefs.setInt(input.substr(0, std::min<std::size_t>(input.size(), 40)), 7);
    prefs.setInt("TopScore", written);
    // A store that opened for writing and reported no failed write has the value on disk.
    kept = prefs.persistent() && gWarnings.str().find("could not save") == std::string::npos;
  }
  {
    kip::Preferences again = kip::Preferences::open(gDir, kNoWait);
    if (!again.warning().empty()) kipfuzz::expectOneLine(again.warning());
    if (kept && again.getInt("TopScore", -1) != written)
      kipfuzz::broken("a saved value is there at the next start", std::to_string(written) + " became " +
                                                                     std::to_string(again.getInt("TopScore", -1)));
  }
  expectOnlyOurFiles();
  gWarnings.str("");
  return 0;
}
