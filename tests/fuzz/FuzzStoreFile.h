#pragma once
// What the store targets share: an input turned into a file at the store's place. An input is
// either a whole database file (it begins with SQLite's own header) or an SQL script that lays
// one down, optionally followed by a zero byte and bytes that are then scribbled over the file
// (offset high, offset low, value; repeated).
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace kipfuzz {

// The script may build any schema and data, but not reach outside its own database.
inline int authoriseStoreScript(void*, int action, const char* detail, const char*, const char*, const char*) {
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

inline bool mentionsWord(std::string text, const char* word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(word) != std::string::npos;
}

inline void layDownStore(const std::string& input, const std::filesystem::path& file) {
  static constexpr char kMagic[] = "SQLite format 3";
  if (input.rfind(std::string(kMagic, sizeof kMagic), 0) == 0) {
    std::ofstream(file, std::ios::binary) << input;
    return;
  }
  const std::size_t zero = input.find('\0');
  const std::string sql = input.substr(0, zero);
  // VACUUM INTO writes a copy wherever it is told.
  if (mentionsWord(sql, "vacuum")) return;
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, authoriseStoreScript, nullptr);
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

}  // namespace kipfuzz
