#pragma once
// Scratch folders, SQL laid down by hand, and a provider set up as a headless run sets it up.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/services/LocalGameServices.h"
#include "tests/support/ScratchFiles.h"

namespace servicestest {
namespace fs = std::filesystem;

using ScratchDir = kiptest::ScratchDirTest;
using kiptest::linkToNowhere;
using kiptest::OtherHolder;
using kiptest::readBytes;
using kiptest::runSql;
using kiptest::writeBytes;

// Counts rows of the scores table straight from the file.
inline int storedRows(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* s = nullptr;
  int rows = -1;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM scores", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    rows = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// 2026-01-10 12:00 UTC, and the provider of a headless run around it.
constexpr std::int64_t kNoon = 1768046400;

inline kip::LocalGameServicesOptions headlessOptions(const fs::path& dir) {
  kip::LocalGameServicesOptions o;
  o.dataDir = dir;
  o.timing = kip::AnswerTiming::Lockstep;
  o.clock = [] { return kNoon; };
  o.defaultName = "Player";
  o.utcDates = true;
  return o;
}

// Swallows what a store says on standard error while `f` runs, and gives it back.
template <typename F>
std::string capturingStderr(F&& f) {
  std::ostringstream captured;
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  f();
  std::cerr.rdbuf(previous);
  return captured.str();
}

}  // namespace servicestest
