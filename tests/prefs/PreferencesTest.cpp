// Stored preferences against real files in a scratch folder: what survives, what a damaged or
// unusable store turns into, and that the game never notices more than one warning line.
#include "platform/prefs/Preferences.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScratchFiles.h"

namespace kip {
namespace {
namespace fs = std::filesystem;

using kiptest::linkToNowhere;
using kiptest::OtherHolder;
using kiptest::readBytes;
using kiptest::runSql;
using kiptest::writeBytes;

// Compares file contents without dumping kilobytes of binary into the failure message.
::testing::AssertionResult holdsBytes(const fs::path& file, const std::string& expected) {
  const std::string actual = readBytes(file);
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " holds " << actual.size() << " bytes that differ from the "
                                       << expected.size() << " expected";
}

// Repeatable filler: the same size and seed give the same bytes, and another seed shifts them.
// Seed 11 begins 11, 48, 85. The pattern repeats after 251 bytes.
std::string garbage(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

// What open() printed on standard error.
struct Opened {
  Preferences prefs;
  std::string stderrText;
};

Opened openCapturingStderr(const fs::path& dir, Preferences::Making making = Preferences::Making::AtOnce) {
  std::ostringstream captured;
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  Preferences prefs = Preferences::open(dir, Preferences::kLockWait, making);
  std::cerr.rdbuf(previous);
  return {std::move(prefs), captured.str()};
}

// The contract for every bad store: one line, the same one warning() keeps.
void expectOneWarningLine(const Opened& opened) {
  EXPECT_FALSE(opened.prefs.warning().empty());
  EXPECT_EQ(opened.prefs.warning().find('\n'), std::string::npos) << opened.prefs.warning();
  // Read as unsigned so that bytes of UTF-8 text, 0x80 and up, pass; as a signed char they would
  // be negative and fail the lower bound.
  for (const unsigned char c : opened.prefs.warning()) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << opened.prefs.warning();
  // An exact match also rules out a second line or any other output.
  EXPECT_EQ(opened.stderrText, opened.prefs.warning() + "\n");
}

// The opposite contract: a good store opens silently and writes to disk.
void expectCleanOpen(const Opened& opened) {
  EXPECT_EQ(opened.prefs.warning(), "");
  EXPECT_EQ(opened.stderrText, "");
  EXPECT_TRUE(opened.prefs.persistent());
}

class PreferencesTest : public kiptest::ScratchDirTest {};

using Entry = std::pair<std::string, std::int64_t>;

// Writes awkward keys and extreme values, moves the store object halfway, closes it, and reads
// everything back through a second open. The observer's record is checked apart from the stored
// values, because it must also show writes that change nothing.
TEST_F(PreferencesTest, ValuesAndTheirExactKeysSurviveReopening) {
  // Keys that break SQL built by hand, or C strings, must come back as they went in.
  const std::vector<Entry> entries = {
      {"best", 1500},
      {"negative", -42},
      {"largest", std::numeric_limits<std::int64_t>::max()},
      {"smallest", std::numeric_limits<std::int64_t>::min()},
      {"it's'); DROP TABLE prefs; --", 7},
      {"clé ключ 鍵", 8},
      {std::string("nul\0inside", 10), 9},
      {"", 10},
  };
  // Declared outside the block because the observer holds a reference to it and travels with the
  // moved store, so it has to outlive both.
  std::vector<Entry> written;
  {
    Opened first = openCapturingStderr(root_);
    expectCleanOpen(first);
    EXPECT_FALSE(first.prefs.hasKey("best"));
    EXPECT_EQ(first.prefs.getInt("best", 77), 77);
    EXPECT_EQ(first.prefs.getInt("best"), 0);

    first.prefs.setWriteObserver([&written](const std::string& key, std::int64_t value) { written.emplace_back(key, value); });
    // This value is overwritten by the first entry after the move, so the record must hold 10
    // before 1500.
    first.prefs.setInt("best", 10);
    Preferences moved = std::move(first.prefs);  // the store and the observer go with the move
    for (const auto& [key, value] : entries) moved.setInt(key, value);
    moved.setInt("best", 1500);  // unchanged, but still a write the trace must see
    EXPECT_EQ(moved.getInt("best"), 1500);
    // A key cut at its NUL byte would turn up under this shorter name.
    EXPECT_FALSE(moved.hasKey("nul"));
  }
  // Ten writes in call order: the 10 made before the move, the eight entries, and the repeated
  // 1500.
  std::vector<Entry> expectedWrites = {{"best", 10}};
  expectedWrites.insert(expectedWrites.end(), entries.begin(), entries.end());
  expectedWrites.emplace_back("best", 1500);
  EXPECT_EQ(written, expectedWrites);

  Opened again = openCapturingStderr(root_);
  expectCleanOpen(again);
  for (const auto& [key, value] : entries) {
    EXPECT_TRUE(again.prefs.hasKey(key)) << key;
    // No entry holds 12345, so a key that was lost cannot pass by returning the fallback.
    EXPECT_EQ(again.prefs.getInt(key, 12345), value) << key;
  }
  EXPECT_FALSE(again.prefs.hasKey("nul"));
}

TEST_F(PreferencesTest, AWriteIsOnDiskWhenSetIntReturns) {
  const fs::path dir = root_ / "kip";
  // The child dies without closing anything, as a crash or a killed app would.
  EXPECT_EXIT(
      {
        Preferences prefs = Preferences::open(dir);
        prefs.setInt("best", 4321);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent reads what the child left in the file. _Exit skips destructors, so the value got
  // there through setInt alone, and an abrupt end must not count as damage.
  Opened after = openCapturingStderr(dir);
  expectCleanOpen(after);
  EXPECT_EQ(after.prefs.getInt("best"), 4321);
}

// All three levels of the path are missing. The file has to exist right after opening, before any
// value is set.
TEST_F(PreferencesTest, AMissingFolderIsCreated) {
  const fs::path dir = root_ / "not" / "yet" / "kip";
  {
    Opened opened = openCapturingStderr(dir);
    expectCleanOpen(opened);
    EXPECT_TRUE(fs::is_regular_file(dir / Preferences::kFileName));
    opened.prefs.setInt("sound", 1);
  }
  EXPECT_EQ(Preferences::open(dir).getInt("sound"), 1);
}

// One way to spoil a store, with the phrase the warning must contain. Cases that leave said out
// expect the wording for damage; foreign() supplies its own.
struct DamageCase {
  const char* what;
  std::function<void(const fs::path& dir)> damage;  // leaves a bad prefs.sqlite in dir
  const char* said = "is damaged";                  // how the warning names the trouble
};

// Another program's database under our name: sound, but not ours to add a table to.
DamageCase foreign(const char* what, std::string sql) {
  // The lambda owns its SQL text, so a case can be built from a temporary string and run later.
  return {what, [sql = std::move(sql)](const fs::path& dir) { runSql(dir / "prefs.sqlite", sql.c_str()); },
          "is not a preferences store"};
}

// This is the table layout that opens without complaint. The cases that append to it differ only
// by the addition, so the addition alone must cause the rejection.
constexpr const char* kOurTable =
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO prefs VALUES ('best', 40);";

TEST_F(PreferencesTest, ADamagedStoreIsMovedAsideAndAFreshOneStarts) {
  const DamageCase cases[] = {
      {"garbage bytes", [](const fs::path& dir) { writeBytes(dir / "prefs.sqlite", garbage(3000, 11)); }},
      {"our store with its pages scribbled over",
       [](const fs::path& dir) {
         {
           Preferences prefs = Preferences::open(dir);
           // Long keys fill several pages with few (synced, so slow) writes.
           for (int i = 0; i < 120; ++i) prefs.setInt("key number " + std::to_string(i) + std::string(80, '.'), i);
         }
         std::string bytes = readBytes(dir / "prefs.sqlite");
         ASSERT_GT(bytes.size(), 8192u);
         bytes.replace(4096, 4096, garbage(4096, 5));  // the header survives, a tree page does not
         writeBytes(dir / "prefs.sqlite", bytes);
       }},
      // Every page in place, so the file looks whole, but one entry says its key runs on past the
      // end of the entry: SQLite finds it out only on reading the entry, as malformed.
      {"our store with one entry that claims more bytes than it holds",
       [](const fs::path& dir) {
         Preferences::open(dir).setInt("volume", 7);
         std::string bytes = readBytes(dir / "prefs.sqlite");
         // The entry: its header's length, the key's type (text of 6 bytes), the value's, the key.
         const std::size_t key = bytes.find("volume");
         ASSERT_NE(key, std::string::npos);
         ASSERT_EQ(static_cast<unsigned char>(bytes[key - 2]), 2u * 6u + 13u);
         bytes[key - 2] = static_cast<char>(2 * 57 + 13);
         writeBytes(dir / "prefs.sqlite", bytes);
       }},
      // The header intact, one byte of the first page's schema text flipped: SQLite turns the
      // file down as malformed before it reads a single entry.
      {"our store with its schema text damaged",
       [](const fs::path& dir) {
         Preferences::open(dir).setInt("volume", 7);
         std::string bytes = readBytes(dir / "prefs.sqlite");
         const std::size_t schema = bytes.find("CREATE TABLE prefs");
         ASSERT_NE(schema, std::string::npos);
         ASSERT_GT(schema, 100u) << "past the header";
         bytes[schema + 5] = 'X';
         writeBytes(dir / "prefs.sqlite", bytes);
       }},
      foreign("our table's name with another shape", "CREATE TABLE prefs (name TEXT); INSERT INTO prefs VALUES ('x');"),
      foreign("our columns with another type",
              "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL); INSERT INTO prefs VALUES ('best', '9');"),
      foreign("our table and one more column",
              "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL, note TEXT) WITHOUT ROWID;"),
      foreign("another program's tables only", "CREATE TABLE scores (who TEXT, points INTEGER); INSERT INTO scores VALUES ('a', 1);"),
      foreign("our table beside one that is not ours", std::string(kOurTable) + "CREATE TABLE extra (x);"),
      foreign("a table whose name would drive the terminal", "CREATE TABLE \"x\x1b[2J\ny\" (a);"),
      foreign("our table with a trigger on it",
              std::string(kOurTable) + "CREATE TABLE log (k); CREATE TRIGGER t AFTER UPDATE ON prefs BEGIN INSERT INTO log VALUES (new.key); END;"),
  };
  int index = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / std::to_string(index++);
    fs::create_directories(dir);
    c.damage(dir);
    const std::string original = readBytes(dir / "prefs.sqlite");
    {
      Opened opened = openCapturingStderr(dir);
      expectOneWarningLine(opened);
      EXPECT_NE(opened.prefs.warning().find(c.said), std::string::npos) << opened.prefs.warning();
      EXPECT_NE(opened.prefs.warning().find("prefs.sqlite.corrupt-1"), std::string::npos) << opened.prefs.warning();
      EXPECT_FALSE(opened.prefs.hasKey("key number 3" + std::string(80, '.')));
      EXPECT_FALSE(opened.prefs.hasKey("best"));
      EXPECT_EQ(opened.prefs.getInt("best", -1), -1);
      EXPECT_TRUE(opened.prefs.persistent());
      opened.prefs.setInt("best", 5);
    }
    EXPECT_TRUE(holdsBytes(dir / "prefs.sqlite.corrupt-1", original));
    Opened again = openCapturingStderr(dir);
    expectCleanOpen(again);
    EXPECT_EQ(again.prefs.getInt("best"), 5);
  }
}

// Damages the same folder twice. The second copy has to take the next number instead of replacing
// the first, and a journal follows its store under the matching name.
TEST_F(PreferencesTest, RepeatedDamageKeepsEveryDamagedCopyWithItsJournal) {
  const std::string firstBytes = garbage(2000, 1);
  const std::string secondBytes = garbage(2500, 2);
  const std::string journalBytes = garbage(700, 3);
  writeBytes(root_ / "prefs.sqlite", firstBytes);
  // A journal left beside the store belongs to it: it goes aside too, not into the fresh store.
  writeBytes(root_ / "prefs.sqlite-journal", journalBytes);
  // The temporary is destroyed at the end of this statement, so the fresh store is closed before
  // its file is overwritten below.
  EXPECT_NE(openCapturingStderr(root_).prefs.warning(), "");
  EXPECT_TRUE(holdsBytes(root_ / "prefs.sqlite.corrupt-1-journal", journalBytes));
  EXPECT_FALSE(fs::exists(root_ / "prefs.sqlite-journal"));
  writeBytes(root_ / "prefs.sqlite", secondBytes);
  const Opened opened = openCapturingStderr(root_);
  EXPECT_NE(opened.prefs.warning().find("prefs.sqlite.corrupt-2"), std::string::npos) << opened.prefs.warning();
  EXPECT_TRUE(holdsBytes(root_ / "prefs.sqlite.corrupt-1", firstBytes));
  EXPECT_TRUE(holdsBytes(root_ / "prefs.sqlite.corrupt-2", secondBytes));
}

// A store some other build or tool left in write-ahead mode, caught mid-write (its -wal and -shm
// still beside it), whose body was then damaged with the header intact. All three files belong
// together and go aside together, the store and its log byte for byte (a checkpoint into the
// damaged file on the way out would rewrite what we promised to keep), and the fresh store keeps
// settings from then on.
TEST_F(PreferencesTest, ADamagedStoreInWriteAheadModeGoesAsideWithItsWalAndShmUntouched) {
  const fs::path src = root_ / "src";
  const fs::path dir = root_ / "dir";
  fs::create_directories(src);
  fs::create_directories(dir);
  {
    Preferences prefs = Preferences::open(src);
    for (int i = 0; i < 120; ++i) prefs.setInt("key number " + std::to_string(i) + std::string(80, '.'), i);
  }
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open((src / "prefs.sqlite").c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                         "INSERT INTO prefs VALUES ('best', 77);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(writer);
  // The copy is what a crash leaves: the writer never got to checkpoint.
  for (const char* suffix : {"", "-wal", "-shm"})
    writeBytes(dir / (std::string("prefs.sqlite") + suffix), readBytes(src / (std::string("prefs.sqlite") + suffix)));
  sqlite3_close(writer);

  std::string bytes = readBytes(dir / "prefs.sqlite");
  ASSERT_GT(bytes.size(), 8192u);
  ASSERT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
  // The last page holds the highest keys, far from where the write-ahead log's one new key went,
  // so the log does not hide the damage.
  bytes.replace(bytes.size() - 4096, 4096, garbage(4096, 9));
  writeBytes(dir / "prefs.sqlite", bytes);
  const std::string walBytes = readBytes(dir / "prefs.sqlite-wal");
  const std::string shmBytes = readBytes(dir / "prefs.sqlite-shm");
  ASSERT_FALSE(walBytes.empty());
  ASSERT_FALSE(shmBytes.empty());

  {
    Opened opened = openCapturingStderr(dir);
    expectOneWarningLine(opened);
    EXPECT_NE(opened.prefs.warning().find("prefs.sqlite.corrupt-1"), std::string::npos) << opened.prefs.warning();
    EXPECT_TRUE(opened.prefs.persistent());
    EXPECT_FALSE(opened.prefs.hasKey("best"));
    opened.prefs.setInt("best", 5);
  }
  EXPECT_TRUE(holdsBytes(dir / "prefs.sqlite.corrupt-1", bytes));
  EXPECT_TRUE(holdsBytes(dir / "prefs.sqlite.corrupt-1-wal", walBytes));
  // The index beside the log is SQLite's scratch (a reader marks its place in it), so only its
  // going along is asked; the log's own write must still read back from the copy put aside.
  EXPECT_EQ(readBytes(dir / "prefs.sqlite.corrupt-1-shm").size(), shmBytes.size());
  EXPECT_FALSE(fs::exists(dir / "prefs.sqlite-shm"));
  {
    sqlite3* aside = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "prefs.sqlite.corrupt-1").c_str(), &aside, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(aside, "SELECT value FROM prefs WHERE key = 'best'", -1, &read, nullptr), SQLITE_OK)
        << sqlite3_errmsg(aside);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW) << sqlite3_errmsg(aside);
    EXPECT_EQ(sqlite3_column_int(read, 0), 77) << "the write that was only in the log";
    sqlite3_finalize(read);
    sqlite3_close(aside);
  }
  EXPECT_FALSE(fs::exists(dir / "prefs.sqlite-wal")) << "the fresh store is no write-ahead store";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Opened again = openCapturingStderr(dir);
    expectCleanOpen(again);
    EXPECT_EQ(again.prefs.getInt("best"), 5 + run);
    again.prefs.setInt("best", 6 + run);
  }
  EXPECT_FALSE(fs::exists(dir / "prefs.sqlite.corrupt-2"));
}

// Nine rows go in. Three are ignored: the text 'Kip', the blob, and 9e999, which SQLite reads as
// infinity. Four are rounded down or clamped: 0.5 to 0, 5000.7 to 5000, -2.5 to -3, and 1e30 to
// the largest integer. The other two count as ordinary: 12, and '75', which the INTEGER column
// turns into a number on insert.
TEST_F(PreferencesTest, EntriesThatAreNotWholeNumbersAreReadAsTheWholeNumberBelowOrIgnored) {
  // SQLite column types are preferences, not checks: text that is no number, blobs and fractions
  // stay as they are in an INTEGER column.
  runSql(root_ / "prefs.sqlite",
         "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
         "INSERT INTO prefs VALUES ('best', 12), ('name', 'Kip'), ('ratio', 0.5), ('TopScore', 5000.7),"
         " ('below', -2.5), ('huge', 1e30), ('blob', X'0102'), ('endless', 9e999), ('typed', '75');");
  Opened opened = openCapturingStderr(root_);
  // All seven odd rows share a single line; it must not grow with the number of entries.
  expectOneWarningLine(opened);
  EXPECT_NE(opened.prefs.warning().find("ignored 3"), std::string::npos) << opened.prefs.warning();
  EXPECT_NE(opened.prefs.warning().find("read 4"), std::string::npos) << opened.prefs.warning();
  const std::vector<Entry> read = {{"best", 12},       {"ratio", 0},
                                   {"TopScore", 5000}, {"below", -3},
                                   {"huge", std::numeric_limits<std::int64_t>::max()}, {"typed", 75}};
  for (const auto& [key, value] : read) {
    EXPECT_TRUE(opened.prefs.hasKey(key)) << key;
    EXPECT_EQ(opened.prefs.getInt(key), value) << key;
  }
  for (const char* key : {"name", "blob", "endless"}) EXPECT_FALSE(opened.prefs.hasKey(key)) << key;
  EXPECT_FALSE(fs::exists(root_ / "prefs.sqlite.corrupt-1"));  // the good entries are not thrown away
  opened.prefs.setInt("name", 3);  // a proper write replaces the odd entry
  // The first handle is still open here, so it may not keep a lock on the file once setInt has
  // returned.
  EXPECT_EQ(openCapturingStderr(root_).prefs.getInt("name"), 3);
}

TEST_F(PreferencesTest, AStoreKeptInUtf16ReadsAndKeepsItsKeys) {
  // The encoding has to be set before the first table, since SQLite fixes it when the database is
  // created.
  runSql(root_ / "prefs.sqlite",
         "PRAGMA encoding = 'UTF-16le';"
         "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
         "INSERT INTO prefs VALUES ('TopScore', 5000), ('clé', 2);");
  {
    Opened opened = openCapturingStderr(root_);
    expectCleanOpen(opened);
    EXPECT_EQ(opened.prefs.getInt("TopScore"), 5000);
    EXPECT_EQ(opened.prefs.getInt("clé"), 2);
    // Replaces a row written in UTF-16 through a key passed as UTF-8. Reading 5100 after reopening
    // shows that the write reached the key it meant.
    opened.prefs.setInt("TopScore", 5100);
    opened.prefs.setInt(std::string("nul\0inside", 10), 3);
  }
  const Opened again = openCapturingStderr(root_);
  EXPECT_EQ(again.prefs.getInt("TopScore"), 5100);
  EXPECT_EQ(again.prefs.getInt(std::string("nul\0inside", 10)), 3);
}

// Holds the store from a second connection in two ways. An exclusive lock shuts readers out, so
// opening waits, gives up and works from memory; an immediate one still lets them in, so opening
// must succeed and show the committed values.
TEST_F(PreferencesTest, AStoreLockedByAnotherGameIsWaitedForThenReportedPlainly) {
  {
    Preferences prefs = Preferences::open(root_);
    prefs.setInt("AdsRemoved", 1);
  }
  // Compared once the first holder is gone: neither its uncommitted row nor the failed open may
  // leave a trace.
  const std::string before = readBytes(root_ / "prefs.sqlite");
  constexpr std::chrono::milliseconds kWait{60};
  {
    // Writing, with its changes being committed: nobody may read.
    OtherHolder other(root_ / "prefs.sqlite", "BEGIN EXCLUSIVE; INSERT INTO prefs VALUES ('other', 2);");
    // Captured by hand because openCapturingStderr takes no waiting time, and so that the clock
    // covers open() alone.
    std::ostringstream captured;
    std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    Preferences prefs = Preferences::open(root_, kWait);
    const auto waited = std::chrono::steady_clock::now() - start;
    std::cerr.rdbuf(previous);
    const Opened opened{std::move(prefs), captured.str()};
    expectOneWarningLine(opened);
    EXPECT_NE(opened.prefs.warning().find("another copy of the game"), std::string::npos) << opened.prefs.warning();
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(waited, kWait) << "the lock is waited for before giving up";
    EXPECT_FALSE(opened.prefs.persistent());
    EXPECT_FALSE(fs::exists(root_ / "prefs.sqlite.corrupt-1")) << "a locked store is not damaged";
  }
  EXPECT_TRUE(holdsBytes(root_ / "prefs.sqlite", before));
  {
    // Writing, not yet committing: reading goes on, so what was bought still counts.
    OtherHolder other(root_ / "prefs.sqlite", "BEGIN IMMEDIATE; INSERT INTO prefs VALUES ('other', 2);");
    const Opened opened = openCapturingStderr(root_);
    expectCleanOpen(opened);
    EXPECT_EQ(opened.prefs.getInt("AdsRemoved"), 1);
    // The other connection's row is not committed, so it must stay invisible.
    EXPECT_FALSE(opened.prefs.hasKey("other"));
  }
  EXPECT_EQ(openCapturingStderr(root_).prefs.getInt("AdsRemoved"), 1);
}

// Tries a dangling link in place of the store and then in place of its journal. Creating either
// file through the link would put data outside the folder, so opening has to refuse and keep
// values in memory.
TEST_F(PreferencesTest, ALinkThatLeadsNowhereIsNotFollowed) {
  for (const char* linked : {"prefs.sqlite", "prefs.sqlite-journal"}) {
    SCOPED_TRACE(linked);
    // The folder is named after the link it holds, so root_ / "prefs.sqlite" is a directory in
    // this test.
    const fs::path dir = root_ / linked;
    const fs::path outside = linkToNowhere(root_, dir, linked);
    Opened opened = openCapturingStderr(dir);
    expectOneWarningLine(opened);
    EXPECT_NE(opened.prefs.warning().find("does not exist"), std::string::npos) << opened.prefs.warning();
    EXPECT_FALSE(opened.prefs.persistent());
    opened.prefs.setInt("best", 3);
    EXPECT_EQ(opened.prefs.getInt("best"), 3);
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was made outside the data folder";
    EXPECT_TRUE(fs::is_symlink(dir / linked)) << "the link itself is left alone";
  }
  // A link to a store that exists is the player's choice and is followed.
  const fs::path real = root_ / "real";
  // The temporary closes at the end of the statement, which leaves a finished store for the link
  // to point at.
  Preferences::open(real).setInt("best", 8);
  const fs::path linkedDir = root_ / "via-link";
  fs::create_directories(linkedDir);
  fs::create_symlink(real / "prefs.sqlite", linkedDir / "prefs.sqlite");
  const Opened opened = openCapturingStderr(linkedDir);
  expectCleanOpen(opened);
  EXPECT_EQ(opened.prefs.getInt("best"), 8);
}

// A page's first visit makes no store before its first write; anything at the store's place
// is opened (and judged) at once, as without the wait.
TEST_F(PreferencesTest, AStoreLeftToTheFirstWriteWaitsOnlyWhenNothingOfOneIsThere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> lay;  // what the folder holds before the open
    bool waits;
    // For one opened at once: that it was judged as an open at once judges it.
    std::function<void(const Opened& opened, const fs::path& dir)> judged = nullptr;
  };
  const Case cases[] = {
      {"a folder not made yet", [](const fs::path&) {}, true},
      {"an empty folder", [](const fs::path& dir) { fs::create_directories(dir); }, true},
      {"a folder of other files", [](const fs::path& dir) { fs::create_directories(dir); writeBytes(dir / "board.sqlite", "x"); }, true},
      {"a store", [](const fs::path& dir) { Preferences::open(dir).setInt("best", 40); }, false,
       [](const Opened& opened, const fs::path&) { EXPECT_EQ(opened.prefs.getInt("best"), 40); }},
      {"a journal a crash left alone", [](const fs::path& dir) { fs::create_directories(dir); writeBytes(dir / "prefs.sqlite-journal", ""); }, false},
      {"a damaged store", [](const fs::path& dir) { fs::create_directories(dir); writeBytes(dir / "prefs.sqlite", garbage(3000, 3)); }, false,
       [](const Opened& opened, const fs::path& dir) {
         expectOneWarningLine(opened);
         EXPECT_TRUE(fs::exists(dir / "prefs.sqlite.corrupt-1"));
       }},
      {"a link that leads nowhere", [this](const fs::path& dir) { linkToNowhere(root_, dir, "prefs.sqlite"); }, false,
       [](const Opened& opened, const fs::path&) {
         expectOneWarningLine(opened);
         EXPECT_FALSE(opened.prefs.persistent());
       }},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / ("first-write-" + std::to_string(index++));
    c.lay(dir);
    const bool hadStore = fs::exists(dir / "prefs.sqlite");
    Opened opened = openCapturingStderr(dir, Preferences::Making::AtFirstWrite);
    EXPECT_TRUE(fs::is_directory(dir)) << "the folder is made at once";
    EXPECT_EQ(opened.prefs.waitingToMake(), c.waits);
    if (!c.waits) {
      if (c.judged) c.judged(opened, dir);
      continue;
    }
    EXPECT_EQ(opened.stderrText, "");
    EXPECT_FALSE(hadStore);
    EXPECT_FALSE(fs::exists(dir / "prefs.sqlite")) << "nothing made before the first write";
    EXPECT_EQ(opened.prefs.getInt("best", -1), -1);
    EXPECT_FALSE(opened.prefs.hasKey("best"));
    opened.prefs.setInt("best", 7);
    EXPECT_FALSE(opened.prefs.waitingToMake());
    EXPECT_EQ(opened.prefs.getInt("best"), 7);
    opened.prefs.setInt("sound", 0);
    Opened again = openCapturingStderr(dir);
    expectCleanOpen(again);
    EXPECT_EQ(again.prefs.getInt("best"), 7) << "the first write reached the store it made";
    EXPECT_EQ(again.prefs.getInt("sound", -1), 0);
  }
}

// Made at its first write, a store somebody else made meanwhile is read then, the new value
// written over its own; asking whether the store keeps values makes it too.
TEST_F(PreferencesTest, AStoreLeftToTheFirstWriteReadsWhatAppearedMeanwhile) {
  const fs::path dir = root_ / "meanwhile";
  Opened waiting = openCapturingStderr(dir, Preferences::Making::AtFirstWrite);
  ASSERT_TRUE(waiting.prefs.waitingToMake());
  {
    Preferences other = Preferences::open(dir);
    other.setInt("best", 90);
    other.setInt("sound", 1);
  }
  waiting.prefs.setInt("sound", 0);
  EXPECT_EQ(waiting.prefs.getInt("best"), 90);
  EXPECT_EQ(waiting.prefs.getInt("sound"), 0);
  EXPECT_EQ(Preferences::open(dir).getInt("sound", -1), 0);

  Opened asked = openCapturingStderr(root_ / "asked", Preferences::Making::AtFirstWrite);
  ASSERT_TRUE(asked.prefs.waitingToMake());
  EXPECT_TRUE(asked.prefs.persistent());
  EXPECT_FALSE(asked.prefs.waitingToMake());
  EXPECT_TRUE(fs::exists(root_ / "asked" / "prefs.sqlite"));
}

// One way to make a location unusable. prepare builds the obstacle under the root and returns the
// folder to open, which need not exist.
struct UnwritableCase {
  const char* what;
  std::function<fs::path(const fs::path& root)> prepare;  // returns the data folder to open
};

// These work even for root, who can write through any permission bits.
TEST_F(PreferencesTest, AnUnwritableLocationKeepsValuesInMemory) {
  const UnwritableCase cases[] = {
      {"the folder path runs through a file",
       [](const fs::path& root) {
         // A regular file cannot have children, so the data folder below it cannot be created.
         writeBytes(root / "blocker", "not a folder");
         return root / "blocker" / "kip";
       }},
      {"the store's name is taken by a folder",
       [](const fs::path& root) {
         // The inner folder keeps prefs.sqlite from being an empty directory, and its survival is
         // checked at the end.
         fs::create_directories(root / "taken" / "prefs.sqlite" / "inside");
         return root / "taken";
       }},
  };
  for (const UnwritableCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = c.prepare(root_);
    Opened opened = openCapturingStderr(dir);
    expectOneWarningLine(opened);
    EXPECT_FALSE(opened.prefs.persistent());
    EXPECT_EQ(opened.prefs.getInt("best", 3), 3);

    std::vector<Entry> written;
    opened.prefs.setWriteObserver([&written](const std::string& key, std::int64_t value) { written.emplace_back(key, value); });
    // A second capture, for the writes only: they must add nothing to the warning printed on
    // opening.
    std::ostringstream later;
    std::streambuf* previous = std::cerr.rdbuf(later.rdbuf());
    opened.prefs.setInt("best", 900);
    opened.prefs.setInt("best", 901);
    std::cerr.rdbuf(previous);
    EXPECT_EQ(later.str(), "");  // the open warning already said it all
    EXPECT_TRUE(opened.prefs.hasKey("best"));
    EXPECT_EQ(opened.prefs.getInt("best"), 901);
    // The observer has to report writes even when they reach memory only.
    EXPECT_EQ(written, (std::vector<Entry>{{"best", 900}, {"best", 901}}));
  }
  // Nothing that was in the way got moved or replaced.
  EXPECT_EQ(readBytes(root_ / "blocker"), "not a folder");
  EXPECT_TRUE(fs::is_directory(root_ / "taken" / "prefs.sqlite" / "inside"));
  EXPECT_FALSE(fs::exists(root_ / "taken" / "prefs.sqlite.corrupt-1"));
}

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvironmentOverride {
 public:
  // Saves the current value before changing it. It is copied into a string because the pointer
  // from getenv may not survive the change, and nullopt records that the variable was unset, which
  // differs from empty.
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  ~EnvironmentOverride() {
    // Goes backwards so that a name set twice ends at its first value: with HOME at /a, then set
    // to /b and /c, the saved values are /a and /b, and undoing applies /b, then /a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
  }

 private:
  // An empty string sets the variable to empty, while nullopt removes it; the data folder test
  // relies on the difference.
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// XDG_DATA_HOME counts only when it is an absolute path; unset, empty and relative values fall
// through to HOME. With neither, the result is a relative folder name.
TEST(PreferencesDataDir, FollowsXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    fs::path expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/p", "/x/data/kip"},
      {std::nullopt, "/home/p", "/home/p/.local/share/kip"},
      {"", "/home/p", "/home/p/.local/share/kip"},
      {"relative/data", "/home/p", "/home/p/.local/share/kip"},
      {std::nullopt, std::nullopt, "kip-data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.string());
    // Created anew in each round, so its destructor restores the real environment before the next
    // case.
    EnvironmentOverride env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(Preferences::defaultDataDir(), c.expected);
  }
}

// The engine hands out its preference service as the interface it declares; the game reads it
// as the store it knows was installed, and as nothing when none was or another kind was.
TEST_F(PreferencesTest, TheEnginesHandleReadsAsTheInstalledStore) {
  // A minimal store of another type, there to show that the handle tells types apart.
  struct OtherStore : PreferenceStore {
    std::int64_t getInt(std::string_view, std::int64_t fallback) const override { return fallback; }
    bool hasKey(std::string_view) const override { return false; }
    void setInt(std::string_view, std::int64_t) override {}
  };
  Preferences prefs = Preferences::open(root_ / "data");
  prefs.setInt("best", 7);
  // The handle gets the address of a local object, so it must not take ownership of it.
  const ServicePtr<PreferenceStore> installed(&prefs);
  const Preferences* asStore = installed;
  EXPECT_EQ(asStore, &prefs);
  EXPECT_EQ(installed->getInt("best"), 7);
  EXPECT_TRUE(installed);

  OtherStore other;
  const ServicePtr<PreferenceStore> foreign(&other);
  // The conversion has to yield null for another kind of store, not a pointer of the wrong type;
  // the interface pointer below still works.
  EXPECT_EQ(static_cast<const Preferences*>(foreign), nullptr);
  EXPECT_EQ(static_cast<PreferenceStore*>(foreign), &other);

  const ServicePtr<PreferenceStore> none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == nullptr);
  EXPECT_EQ(static_cast<Preferences*>(none), nullptr);
}

}  // namespace
}  // namespace kip
