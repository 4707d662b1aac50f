// Preference stores that look like ours but are not files, or not quite ours: a FIFO would block
// the game at start, a constraint of somebody else's would refuse every write, and an entry that
// says no number would be replaced unseen. Each is told in one line and nothing stored is lost.
#include "platform/prefs/Preferences.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/ScratchFiles.h"

namespace kip {
namespace {
namespace fs = std::filesystem;

using kiptest::readBytes;
using kiptest::runSql;

struct Opened {
  Preferences prefs;
  std::string stderrText;
};

Opened openCapturingStderr(const fs::path& dir) {
  std::ostringstream captured;
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  Preferences prefs = Preferences::open(dir);
  std::cerr.rdbuf(previous);
  return {std::move(prefs), captured.str()};
}

std::string capturingStderr(const std::function<void()>& f) {
  std::ostringstream captured;
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  f();
  std::cerr.rdbuf(previous);
  return captured.str();
}

// The one value a store file holds under `key`, as SQLite reads it; "" when there is none.
std::string storedText(const fs::path& file, const char* key) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
      if (sqlite3_step(s) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return value;
}

class PreferencesOddFilesTest : public kiptest::ScratchDirTest {};

// Opening must not wait for a writer that never comes: the open runs in a child process, which
// the test kills if it is not done in a few seconds.
TEST_F(PreferencesOddFilesTest, AFifoOrAFolderAtTheStoresPlaceIsRefusedWithoutBlocking) {
  struct Case {
    const char* name;  // what lies where the store or its journal would be
    bool fifo;
    const char* said;
  } cases[] = {
      {"prefs.sqlite", true, "is a FIFO, not a plain file"},
      {"prefs.sqlite-journal", true, "is a FIFO, not a plain file"},
      {"prefs.sqlite-wal", true, "is a FIFO, not a plain file"},
      {"prefs.sqlite", false, "is a folder, not a plain file"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / std::to_string(index++);
    fs::create_directories(dir);
    if (c.fifo) ASSERT_EQ(mkfifo((dir / c.name).c_str(), 0600), 0);
    else fs::create_directories(dir / c.name);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      const Opened opened = openCapturingStderr(dir);
      const std::string report = std::string(opened.prefs.persistent() ? "persistent" : "memory") + "\n" + opened.stderrText;
      (void)!write(pipeFds[1], report.data(), report.size());
      _exit(0);
    }
    close(pipeFds[1]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        close(pipeFds[0]);
        FAIL() << "opening the store blocked";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string mode = report.substr(0, report.find('\n'));
    const std::string printed = report.substr(report.find('\n') + 1);
    EXPECT_EQ(mode, "memory");
    EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
    EXPECT_NE(printed.find("settings will last only until the game closes"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    // What was there is left as it was.
    EXPECT_EQ(fs::status(dir / c.name).type(), c.fifo ? fs::file_type::fifo : fs::file_type::directory);
    EXPECT_FALSE(fs::exists(dir / "prefs.sqlite.corrupt-1"));
  }
}

TEST_F(PreferencesOddFilesTest, OurTableWithAConstraintOfSomebodyElsesIsMovedAsideWhole) {
  struct Case {
    const char* what;
    const char* sql;
  } cases[] = {
      {"a CHECK that refuses the scores we write",
       "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL CHECK (value < 100)) WITHOUT ROWID;"},
      {"a CHECK on the whole table",
       "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL, CHECK (key <> 'Best')) WITHOUT ROWID;"},
      {"a UNIQUE value",
       "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL UNIQUE) WITHOUT ROWID;"},
      {"a table of rows, not WITHOUT ROWID", "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / std::to_string(index++);
    fs::create_directories(dir);
    runSql(dir / "prefs.sqlite", (std::string(c.sql) + "INSERT INTO prefs VALUES ('TopScore', 40), ('Sound', 1);").c_str());
    const std::string original = readBytes(dir / "prefs.sqlite");
    std::string printed;
    {
      Opened opened = openCapturingStderr(dir);
      printed = opened.stderrText;
      EXPECT_NE(opened.prefs.warning().find("is not a preferences store"), std::string::npos) << opened.prefs.warning();
      EXPECT_EQ(opened.stderrText, opened.prefs.warning() + "\n");
      EXPECT_TRUE(opened.prefs.persistent());
      // Writes the old table would have refused now reach the fresh store.
      printed += capturingStderr([&] {
        opened.prefs.setInt("TopScore", 5000);
        opened.prefs.setInt("Best", 5000);
      });
    }
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(readBytes(dir / "prefs.sqlite.corrupt-1"), original) << "kept as it was";
    const Opened again = openCapturingStderr(dir);
    EXPECT_EQ(again.stderrText, "");
    EXPECT_EQ(again.prefs.getInt("TopScore"), 5000);
    EXPECT_EQ(again.prefs.getInt("Best"), 5000);
  }
  // Our own table as the game makes it, whatever the spacing and case, is ours.
  const fs::path dir = root_ / "ours";
  fs::create_directories(dir);
  runSql(dir / "prefs.sqlite",
         "create table \"prefs\" (key   text primary key not null,\n value INTEGER NOT NULL) without rowid;"
         "INSERT INTO prefs VALUES ('TopScore', 40);");
  const Opened ours = openCapturingStderr(dir);
  EXPECT_EQ(ours.stderrText, "");
  EXPECT_EQ(ours.prefs.getInt("TopScore"), 40);
}

TEST_F(PreferencesOddFilesTest, AnEntryThatHoldsNoNumberIsKeptInACopyBeforeItIsReplaced) {
  const fs::path file = root_ / "prefs.sqlite";
  runSql(file,
         "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
         "INSERT INTO prefs VALUES ('TopScore', 'twelve thousand'), ('Sound', 1), ('typed', '75');");
  {
    Opened opened = openCapturingStderr(root_);
    EXPECT_NE(opened.stderrText.find("ignored 1"), std::string::npos) << opened.stderrText;
    EXPECT_FALSE(opened.prefs.hasKey("TopScore"));
    EXPECT_EQ(opened.prefs.getInt("typed"), 75);  // a number written as text reads as the number
    // Other keys are written as ever, and the odd entry stays on disk as it was.
    EXPECT_EQ(capturingStderr([&] { opened.prefs.setInt("Sound", 0); }), "");
    EXPECT_EQ(storedText(file, "TopScore"), "twelve thousand");
    EXPECT_FALSE(fs::exists(root_ / "prefs.sqlite.kept-1"));
    // The first score replaces it, once the store as it was is kept whole beside it.
    const std::string said = capturingStderr([&] { opened.prefs.setInt("TopScore", 300); });
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("prefs.sqlite.kept-1"), std::string::npos) << said;
    EXPECT_EQ(capturingStderr([&] { opened.prefs.setInt("TopScore", 400); }), "") << "said once";
  }
  EXPECT_EQ(storedText(root_ / "prefs.sqlite.kept-1", "TopScore"), "twelve thousand");
  EXPECT_EQ(storedText(root_ / "prefs.sqlite.kept-1", "Sound"), "0");
  const Opened again = openCapturingStderr(root_);
  EXPECT_EQ(again.stderrText, "");
  EXPECT_EQ(again.prefs.getInt("TopScore"), 400);
  EXPECT_FALSE(fs::exists(root_ / "prefs.sqlite.kept-2"));
}

}  // namespace
}  // namespace kip
