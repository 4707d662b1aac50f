// The local leaderboards against real files: what survives, and that no score is lost to a
// damaged, locked or unwritable file.
#include "platform/services/LeaderboardStore.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/services/ServicesTestKit.h"

namespace kip {
namespace {

using servicestest::capturingStderr;
using servicestest::kNoon;
using servicestest::linkToNowhere;
using servicestest::OtherHolder;
using servicestest::readBytes;
using servicestest::runSql;
using servicestest::ScratchDir;
using servicestest::storedRows;
using servicestest::writeBytes;
namespace fs = std::filesystem;

// Runs the score store against real SQLite files and checks what reaches the disk, what stays in
// memory and what the player is told. A test opens a store on its own folder, adds scores, and
// often closes and reopens it to see what was truly written. Other cases first damage the file,
// lock it from a second connection or block its folder. One rule runs through them: a score that
// can't be saved makes add return false, yet still shows in the bests.
std::vector<std::string> bestLines(const LeaderboardStore& store, const std::string& board) {
  std::vector<std::string> lines;
  for (const ScoreRow& r : store.bests(board)) lines.push_back(r.player + " " + std::to_string(r.score));
  return lines;
}

class LeaderboardStoreTest : public ScratchDir {
 protected:
  // The file name the store uses inside its folder. The tests go straight to it to damage, lock or
  // count, so it has to match.
  fs::path file() const { return root_ / "leaderboards.sqlite"; }
};

TEST_F(LeaderboardStoreTest, ScoresAndTheNameSurviveReopeningAndBoardsStayApart) {
  {
    // The inner scope closes this store, so what the second one returns can only have come from
    // the file.
    LeaderboardStore store = LeaderboardStore::open(root_);
    EXPECT_EQ(store.warning(), "");
    EXPECT_TRUE(store.persistent());
    // With no score yet there is no latest board, which is an empty value and not an empty name.
    EXPECT_FALSE(store.latestBoard().has_value());
    EXPECT_TRUE(store.add({"World", "MIRA", 500, kNoon}));
    // A board lists each player once with the best score, so the earlier 500 drops out of the list
    // but stays in the file.
    EXPECT_TRUE(store.add({"World", "MIRA", 800, kNoon + 1}));
    EXPECT_TRUE(store.add({"World", "TOBI", 800, kNoon + 2}));  // equal: the later one ranks second
    // A board name that is itself SQL must be stored as plain data. Pasted into a statement, it
    // would end the string and drop the table.
    EXPECT_TRUE(store.add({"World'); DROP TABLE scores; --", "X", 1, kNoon + 3}));
    EXPECT_TRUE(store.saveName("MIRA"));
  }
  LeaderboardStore store = LeaderboardStore::open(root_);
  EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 800", "TOBI 800"}));
  EXPECT_EQ(bestLines(store, "World'); DROP TABLE scores; --"), (std::vector<std::string>{"X 1"}));
  EXPECT_EQ(store.latestBoard(), "World'); DROP TABLE scores; --");
  EXPECT_EQ(store.savedName(), "MIRA");
  // Every add leaves a row: two for MIRA, one for TOBI and one for X.
  EXPECT_EQ(storedRows(file()), 4);
}

// The contract for every warning: one line of plain text, the same the store keeps.
void expectOneLine(const std::string& warning, const std::string& printed) {
  EXPECT_FALSE(warning.empty());
  // Rejects control characters, which could break the line or steer a terminal. The unsigned type
  // matters: bytes of 0x80 and up, as in UTF-8 letters, would be negative in a signed char and
  // fail the comparison.
  for (const unsigned char c : warning) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << warning;
  EXPECT_EQ(printed, warning + "\n") << "one line, the same the store keeps";
}

// Our own store with one score and the player's name in it.
void ourStoreWithAScore(const fs::path& f) {
  // The store closes inside the lambda, so the file is complete and unlocked when this returns.
  capturingStderr([&] {
    LeaderboardStore store = LeaderboardStore::open(f.parent_path());
    store.add({"World", "OLD", 1, kNoon});
    store.saveName("OLD");
  });
}

// One way to spoil the file, and the words that the warning must then use.
struct DamageCase {
  const char* what;
  std::function<void(const fs::path& file)> damage;  // leaves a bad leaderboards.sqlite
  // Cases that give only a name and a function get this text; foreign supplies its own.
  const char* said = "is damaged";                   // how the warning names the trouble
};

// Another program's database under our name, or ours with another program's things added
// (`ourStoreFirst`): sound, but not ours to write into.
DamageCase foreign(const char* what, bool ourStoreFirst, const char* sql) {
  // The returned function outlives this call, so the flag and the SQL pointer are captured by
  // value; the SQL must be a string literal or live as long.
  return {what,
          [ourStoreFirst, sql](const fs::path& f) {
            if (ourStoreFirst) ourStoreWithAScore(f);
            runSql(f, sql);
          },
          "is not a leaderboard store"};
}

TEST_F(LeaderboardStoreTest, ADamagedFileIsMovedAsideWholeAndAFreshStoreStarts) {
  // Two kinds of trouble share one outcome, being moved aside. The first two files can't be read
  // as a sound database. The others are sound but don't have exactly the store's own tables: a
  // foreign table, index, trigger or view, or a column that is extra, missing or of another type,
  // is enough. The last case puts an escape sequence and a line break in a table name, which must
  // not reach the warning.
  const DamageCase cases[] = {
      {"garbage bytes", [](const fs::path& f) { writeBytes(f, std::string(3000, '\x5a')); }},
      {"our store with its pages scribbled over",
       [](const fs::path& f) {
         {
           LeaderboardStore store = LeaderboardStore::open(f.parent_path());
           // Sixty rows with a board name of 105 bytes each make the file grow past two pages of
           // 4096 bytes, which the overwrite below needs.
           for (int i = 0; i < 60; ++i) store.add({"World" + std::string(100, '.'), "P" + std::to_string(i), i, kNoon});
         }
         std::string bytes = readBytes(f);
         ASSERT_GT(bytes.size(), 8192u);
         // Overwrites only the second 4096 bytes. The file's header stays intact, so it still
         // looks like a database and the damage shows only when the pages are examined.
         bytes.replace(4096, 4096, std::string(4096, '\x33'));
         writeBytes(f, bytes);
       }},
      foreign("somebody else's database", false, "CREATE TABLE scores (who TEXT); INSERT INTO scores VALUES ('x');"),
      foreign("another program's tables only", false,
              "CREATE TABLE notes (who TEXT, what TEXT); INSERT INTO notes VALUES ('a', 'b');"),
      foreign("our tables beside one that is not ours", true, "CREATE TABLE extra (x); INSERT INTO extra VALUES (1);"),
      foreign("an index of somebody else's on our table", true, "CREATE INDEX by_player ON scores (player);"),
      foreign("a trigger on our table", true,
              "CREATE TABLE log (p); CREATE TRIGGER t AFTER INSERT ON scores BEGIN INSERT INTO log VALUES (new.player); END;"),
      foreign("scores with another type", false,
              "CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL, score REAL NOT NULL,"
              " posted INTEGER NOT NULL); INSERT INTO scores VALUES (1, 'World', 'X', 2.5, 0);"),
      foreign("the player table with one more column", false,
              "CREATE TABLE player (slot INTEGER PRIMARY KEY, name TEXT NOT NULL, secret TEXT);"
              " INSERT INTO player VALUES (1, 'A', 's');"),
      foreign("scores with a column missing", false,
              "CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL);"),
      foreign("a view under our table's name", false, "CREATE TABLE t (x); CREATE VIEW player AS SELECT x AS slot, x AS name FROM t;"),
      foreign("a table whose name would drive the terminal", false, "CREATE TABLE \"x\x1b[2J\ny\" (a);"),
  };
  int index = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so every one of them starts with corrupt-1 free.
    const fs::path dir = root_ / std::to_string(index++);
    fs::create_directories(dir);
    const fs::path f = dir / "leaderboards.sqlite";
    c.damage(f);
    // Read after the damage and before the store opens, to compare with the file that was set
    // aside.
    const std::string original = readBytes(f);
    std::string warning;
    const std::string printed = capturingStderr([&] {
      LeaderboardStore store = LeaderboardStore::open(dir);
      warning = store.warning();
      // After the move the store works on a new file, so scores are saved for good despite the
      // warning.
      EXPECT_TRUE(store.persistent());
      EXPECT_TRUE(store.bests("World").empty());
      EXPECT_FALSE(store.savedName().has_value());
      EXPECT_TRUE(store.add({"World", "MIRA", 5, kNoon}));
    });
    expectOneLine(warning, printed);
    EXPECT_NE(warning.find(c.said), std::string::npos) << warning;
    EXPECT_NE(warning.find("leaderboards.sqlite.corrupt-1"), std::string::npos) << warning;
    // Byte for byte the same, so the player could still rescue something from it, and another
    // program's data isn't altered.
    EXPECT_TRUE(readBytes(dir / "leaderboards.sqlite.corrupt-1") == original) << "kept as it was, never written into";
    // The second opening must be quiet: the trouble was dealt with once, and the score added after
    // it was written to the new file.
    LeaderboardStore again = LeaderboardStore::open(dir);
    EXPECT_EQ(again.warning(), "");
    EXPECT_EQ(bestLines(again, "World"), (std::vector<std::string>{"MIRA 5"}));
  }
}

TEST_F(LeaderboardStoreTest, AStoreKeptInUtf16ReadsItsNamesAsText) {
  // The encoding has to be chosen before the first table is made, as SQLite fixes it from then on.
  // The tables match the store's own layout; otherwise the file would be set aside as foreign.
  runSql(file(),
         "PRAGMA encoding = 'UTF-16le';"
         "CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL,"
         " score INTEGER NOT NULL, posted INTEGER NOT NULL);"
         "CREATE TABLE player (slot INTEGER PRIMARY KEY CHECK (slot = 1), name TEXT NOT NULL);"
         "INSERT INTO scores (board, player, score, posted) VALUES ('Wörld', 'Zoë', 700, 1), ('Wörld', 'MIRA', 900, 2);"
         "INSERT INTO player VALUES (1, 'Zoë');");
  {
    LeaderboardStore store = LeaderboardStore::open(root_);
    EXPECT_EQ(store.warning(), "");
    EXPECT_EQ(bestLines(store, "Wörld"), (std::vector<std::string>{"MIRA 900", "Zoë 700"}));
    EXPECT_EQ(store.latestBoard(), "Wörld");
    EXPECT_EQ(store.savedName(), "Zoë");
    // Adding to the file must work as well as reading it: 1000 beats this player's 700 and MIRA's
    // 900, which turns the order round on reopening.
    EXPECT_TRUE(store.add({"Wörld", "Zoë", 1000, 3}));
  }
  EXPECT_EQ(bestLines(LeaderboardStore::open(root_), "Wörld"), (std::vector<std::string>{"Zoë 1000", "MIRA 900"}));
}

TEST_F(LeaderboardStoreTest, AFileLockedAtOpenIsWaitedForThenReportedPlainly) {
  ourStoreWithAScore(file());
  const std::string before = readBytes(file());
  constexpr std::chrono::milliseconds kWait{60};
  {
    // Writing, with its changes being committed: nobody may read.
    OtherHolder other(file(), "BEGIN EXCLUSIVE; INSERT INTO scores (board, player, score, posted) VALUES ('World', 'X', 9, 0);");
    std::string warning;
    std::chrono::steady_clock::duration waited{};
    const std::string printed = capturingStderr([&] {
      const auto start = std::chrono::steady_clock::now();
      LeaderboardStore store = LeaderboardStore::open(root_, kWait);
      // Taken right after open returns, so that only the waiting at opening is measured and not
      // the add below.
      waited = std::chrono::steady_clock::now() - start;
      warning = store.warning();
      EXPECT_FALSE(store.persistent());
      // False means not on disk; the score still appears in the bests below.
      EXPECT_FALSE(store.add({"World", "MIRA", 5, kNoon}));
      EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 5"})) << "kept in memory for the run";
    });
    expectOneLine(warning, printed);  // and nothing more: the failed add was said by it
    EXPECT_NE(warning.find("is in use: another program, perhaps another copy of the game"), std::string::npos) << warning;
    EXPECT_NE(warning.find("scores will last only until the game closes"), std::string::npos) << warning;
    EXPECT_GE(waited, kWait) << "the lock is waited for before giving up";
    EXPECT_FALSE(fs::exists(root_ / "leaderboards.sqlite.corrupt-1")) << "a locked file is not damaged";
  }
  // The file is unchanged: neither the holder's uncommitted row nor the score kept in memory
  // reached it.
  EXPECT_TRUE(readBytes(file()) == before);
  {
    // Writing, not yet committing: reading goes on, and so does opening.
    OtherHolder other(file(), "BEGIN IMMEDIATE; INSERT INTO scores (board, player, score, posted) VALUES ('World', 'X', 9, 0);");
    const std::string printed = capturingStderr([&] {
      LeaderboardStore store = LeaderboardStore::open(root_, kWait);
      EXPECT_EQ(store.warning(), "");
      EXPECT_TRUE(store.persistent());
      // Only committed rows are visible, so the other program's X with 9 doesn't appear.
      EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"OLD 1"}));
      EXPECT_EQ(store.savedName(), "OLD");
    });
    EXPECT_EQ(printed, "");
  }
}

TEST_F(LeaderboardStoreTest, ALinkThatLeadsNowhereIsNotFollowed) {
  // SQLite looks for its -journal and -wal files beside the database by name, so a link under
  // either name could lead it outside the folder just as the main file could.
  for (const char* linked : {"leaderboards.sqlite", "leaderboards.sqlite-journal", "leaderboards.sqlite-wal"}) {
    SCOPED_TRACE(linked);
    // The folder is named after the link, which keeps the three cases apart.
    const fs::path dir = root_ / linked;
    const fs::path outside = linkToNowhere(root_, dir, linked);
    std::string warning;
    const std::string printed = capturingStderr([&] {
      LeaderboardStore store = LeaderboardStore::open(dir);
      warning = store.warning();
      EXPECT_FALSE(store.persistent());
      EXPECT_FALSE(store.add({"World", "MIRA", 5, kNoon}));
      EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 5"}));
    });
    expectOneLine(warning, printed);
    EXPECT_NE(warning.find("does not exist; not following it"), std::string::npos) << warning;
    // Opening a link that points to a missing file in order to create it would make the file at
    // the far end.
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was made outside the data folder";
    EXPECT_TRUE(fs::is_symlink(dir / linked)) << "the link itself is left alone";
    EXPECT_FALSE(fs::exists(dir / "leaderboards.sqlite.corrupt-1"));
  }
  // A link to a store that exists is the player's choice and is followed.
  const fs::path real = root_ / "real";
  { LeaderboardStore::open(real).add({"World", "MIRA", 8, kNoon}); }
  const fs::path linkedDir = root_ / "via-link";
  fs::create_directories(linkedDir);
  fs::create_symlink(real / "leaderboards.sqlite", linkedDir / "leaderboards.sqlite");
  LeaderboardStore store = LeaderboardStore::open(linkedDir);
  EXPECT_EQ(store.warning(), "");
  EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 8"}));
}

TEST_F(LeaderboardStoreTest, AScoreThatMeetsALockedFileIsKeptShownAndWrittenLater) {
  { LeaderboardStore::open(root_).add({"World", "MIRA", 100, kNoon}); }
  // A short wait, since each add below is meant to run into the lock.
  LeaderboardStore store = LeaderboardStore::open(root_, std::chrono::milliseconds{50});

  // Another copy of the game in the middle of a write.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  // Taken after the store has opened, so the store is persistent and only the writes fail.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string printed = capturingStderr([&] {
    EXPECT_FALSE(store.add({"World", "TOBI", 300, kNoon + 1}));
    EXPECT_FALSE(store.add({"World", "MIRA", 200, kNoon + 2}));
  });
  EXPECT_NE(printed.find("could not save a score"), std::string::npos) << printed;
  // The first line break is the last character, so the two failed adds together printed a single
  // line.
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "reported once: " << printed;
  EXPECT_EQ(store.unsaved(), 2u);
  EXPECT_EQ(store.latestBoard(), "World");
  // Scores not yet written are ranked with those from the file: MIRA's unsaved 200 replaces the
  // saved 100, and TOBI's unsaved 300 leads.
  EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"TOBI 300", "MIRA 200"}));

  // Ending the empty transaction frees the file without changing it.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(store.add({"World", "LEA", 50, kNoon + 3})) << "the next score takes the kept ones along";
  EXPECT_EQ(store.unsaved(), 0u);
  // One row from before the lock, the two that were kept, and the new one.
  EXPECT_EQ(storedRows(file()), 4);
}

TEST_F(LeaderboardStoreTest, KeptScoresAreWrittenWhenTheStoreCloses) {
  // Declared outside the block but closed inside it: the lock must be gone before the store's
  // destructor runs, as that is the last chance to write the kept score.
  sqlite3* other = nullptr;
  {
    LeaderboardStore store = LeaderboardStore::open(root_, std::chrono::milliseconds{50});
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    capturingStderr([&] { EXPECT_FALSE(store.add({"World", "MIRA", 100, kNoon})); });
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  // Without another add to take it along, the score can have reached the file only when the store
  // closed.
  EXPECT_EQ(storedRows(file()), 1);
}

TEST_F(LeaderboardStoreTest, WithNowhereToWriteScoresLiveInMemoryForTheRun) {
  // A plain file stands where a parent folder is needed, so "taken/kip" can't be created, whatever
  // rights the user running the test has.
  writeBytes(root_ / "taken", "a file where the data folder should be");
  std::string warning;
  const std::string printed = capturingStderr([&] {
    LeaderboardStore store = LeaderboardStore::open(root_ / "taken" / "kip");
    warning = store.warning();
    EXPECT_FALSE(store.persistent());
    EXPECT_FALSE(store.add({"World", "MIRA", 100, kNoon}));
    // The name follows the same rule as the scores: false because it isn't on disk, yet savedName
    // returns it for the rest of the run.
    EXPECT_FALSE(store.saveName("MIRA"));
    EXPECT_EQ(store.savedName(), "MIRA");
    EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 100"}));
  });
  EXPECT_NE(warning.find("scores will last only until the game closes"), std::string::npos) << warning;
  // The warning at opening already covers the later failures, so the failed add and saveName print
  // nothing more.
  EXPECT_EQ(printed, warning + "\n");
}

}  // namespace
}  // namespace kip
