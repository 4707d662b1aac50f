#pragma once
// Tests of stores kept in files: a scratch folder per test, file bytes in and out, and SQL run on
// a file with SQLite directly, to lay down files the game did not write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kiptest {

// A fresh folder under the system's temporary one, removed after the test.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kip-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
};

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline void runSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << message;
}

// Another copy of the game holding a store: one connection of our own stands in for it, running
// `sql` (a transaction left open) until it goes.
class OtherHolder {
 public:
  OtherHolder(const std::filesystem::path& file, const char* sql) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  ~OtherHolder() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// Lays a symbolic link at dir/name to a file that does not exist, in an empty folder of its own
// under `root`; gives that folder, which must stay empty.
inline std::filesystem::path linkToNowhere(const std::filesystem::path& root, const std::filesystem::path& dir,
                                           const std::string& name) {
  const std::filesystem::path outside = root / "outside" / name;
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(outside / name, dir / name);
  return outside;
}

}  // namespace kiptest
