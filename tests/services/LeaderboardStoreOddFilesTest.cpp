// Leaderboard stores that look like ours but are not: our tables with a constraint of somebody
// else's (every write would fail, and the session's scores be lost at exit), scores held as text
// (ranked above every number, read as 0), and a FIFO where the file would be (the game would
// wait for a writer for ever). Each is told in one line; nothing stored is lost.
#include "platform/services/LeaderboardStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/services/ServicesTestKit.h"

namespace kip {
namespace {

using servicestest::capturingStderr;
using servicestest::kNoon;
using servicestest::readBytes;
using servicestest::runSql;
using servicestest::ScratchDir;
using servicestest::writeBytes;
namespace fs = std::filesystem;

// Flattens the board's rows into "player score" strings, in the order bests() gives them, so one
// vector comparison checks names, scores, order and row count together.
std::vector<std::string> bestLines(const LeaderboardStore& store, const std::string& board) {
  std::vector<std::string> lines;
  for (const ScoreRow& r : store.bests(board)) lines.push_back(r.player + " " + std::to_string(r.score));
  return lines;
}

// This and the next two statements are the layout the store accepts as its own. The cases below
// swap out one of them, or keep all three and add a bad row, so each differs in one respect. Each
// ends in a semicolon so they can be joined, with scores ahead of its index.
constexpr const char* kPlayerTable = "CREATE TABLE player (slot INTEGER PRIMARY KEY CHECK (slot = 1), name TEXT NOT NULL);";
// INTEGER here is only an affinity in SQLite: text that does not read as a number, such as 'a
// lot', is stored as text, which is how the damaged cases can be laid down at all.
constexpr const char* kScoresTable =
    "CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL,"
    " posted INTEGER NOT NULL);";
constexpr const char* kScoresIndex = "CREATE INDEX scores_by_board ON scores (board, score DESC, posted, id);";

class LeaderboardStoreOddFilesTest : public ScratchDir {
 protected:
  // For a test with a single store; tests with several cases give each its own subfolder.
  fs::path file() const { return root_ / "leaderboards.sqlite"; }
};

TEST_F(LeaderboardStoreOddFilesTest, StoresNotQuiteOursAreMovedAsideWholeAndScoresGoOn) {
  struct Case {
    const char* what;
    std::string sql;
    // The part of the warning that tells a foreign layout from a sound layout holding bad values.
    const char* said;
  } cases[] = {
      {"scores with a CHECK of somebody else's",
       "CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL,"
       " score INTEGER NOT NULL CHECK (score < 10), posted INTEGER NOT NULL);" +
           std::string(kScoresIndex) + kPlayerTable,
       "is not a leaderboard store"},
      {"a UNIQUE player",
       "CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL UNIQUE,"
       " score INTEGER NOT NULL, posted INTEGER NOT NULL);" +
           std::string(kScoresIndex) + kPlayerTable,
       "is not a leaderboard store"},
      {"our index's name on a UNIQUE index",
       std::string(kScoresTable) + "CREATE UNIQUE INDEX scores_by_board ON scores (board);" + kPlayerTable,
       "is not a leaderboard store"},
      {"the player table without its CHECK",
       std::string(kScoresTable) + kScoresIndex + "CREATE TABLE player (slot INTEGER PRIMARY KEY, name TEXT NOT NULL);",
       "is not a leaderboard store"},
      {"a score held as text",
       std::string(kScoresTable) + kScoresIndex + kPlayerTable +
           "INSERT INTO scores (board, player, score, posted) VALUES ('World', 'MIRA', 'a lot', 1);",
       "is damaged (1 of its scores are not numbers)"},
      {"a date held as text",
       std::string(kScoresTable) + kScoresIndex + kPlayerTable +
           "INSERT INTO scores (board, player, score, posted) VALUES ('World', 'MIRA', 7, 'today');",
       "is damaged (1 of its scores are not numbers)"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own lets every case expect the suffix corrupt-1, with nothing set aside by
    // an earlier case.
    const fs::path dir = root_ / std::to_string(index++);
    fs::create_directories(dir);
    const fs::path f = dir / "leaderboards.sqlite";
    // The OLD row fits every layout above: 5 passes the CHECK below 10, and it is the first row
    // wherever a UNIQUE applies. Being numeric, it leaves the damaged count at 1.
    runSql(f, (c.sql + "INSERT INTO scores (board, player, score, posted) VALUES ('World', 'OLD', 5, 0);").c_str());
    // A journal of the game's own beside it goes aside with it.
    writeBytes(dir / "leaderboards.sqlite-wal", "");
    // Taken before the store is opened, so the later comparison shows the file was moved byte for
    // byte.
    const std::string original = readBytes(f);
    std::string warning;
    // The store lives and closes inside the capture, so anything it prints on closing counts too;
    // the warning is copied out because the store is gone afterwards.
    const std::string printed = capturingStderr([&] {
      LeaderboardStore store = LeaderboardStore::open(dir);
      warning = store.warning();
      EXPECT_TRUE(store.persistent());
      // Scores the old tables would have refused are taken and kept.
      EXPECT_TRUE(store.add({"World", "MIRA", 5000, kNoon}));
      // A second row for World, which the UNIQUE index on board would have refused.
      EXPECT_TRUE(store.add({"World", "TOBI", 50, kNoon}));
    });
    EXPECT_EQ(printed, warning + "\n");
    EXPECT_NE(warning.find(c.said), std::string::npos) << warning;
    EXPECT_NE(warning.find("leaderboards.sqlite.corrupt-1"), std::string::npos) << warning;
    EXPECT_EQ(readBytes(dir / "leaderboards.sqlite.corrupt-1"), original) << "kept as it was";
    // SQLite looks for a journal at the database's name plus "-wal", so the suffix has to follow
    // corrupt-1 for the pair to stay together.
    EXPECT_TRUE(fs::exists(dir / "leaderboards.sqlite.corrupt-1-wal"));
    std::string again;
    // A silent second open shows the replacement passes the store's own checks. OLD is missing
    // from the list because it went aside with the old file.
    EXPECT_EQ(capturingStderr([&] {
                LeaderboardStore reopened = LeaderboardStore::open(dir);
                again = reopened.warning();
                EXPECT_EQ(bestLines(reopened, "World"), (std::vector<std::string>{"MIRA 5000", "TOBI 50"}));
              }),
              "");
    EXPECT_EQ(again, "");
  }
}

// Keyword case, a line break, a quoted index name and the spacing in CHECK all differ from the
// constants above. SQLite keeps the CREATE text much as typed, so comparing it raw would reject
// this store and move OLD aside.
TEST_F(LeaderboardStoreOddFilesTest, OurOwnStoreWrittenWithOtherSpacingIsOurs) {
  runSql(file(),
         "create table scores (id integer primary key, board text not null, player text not null,\n"
         "  score integer not null, posted integer not null);"
         "CREATE INDEX \"scores_by_board\" ON scores (board, score desc, posted, id);"
         "CREATE TABLE player (slot INTEGER PRIMARY KEY CHECK(slot=1), name TEXT NOT NULL);"
         "INSERT INTO scores (board, player, score, posted) VALUES ('World', 'OLD', 5, 0);");
  const std::string printed = capturingStderr([&] {
    LeaderboardStore store = LeaderboardStore::open(root_);
    EXPECT_EQ(store.warning(), "");
    EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"OLD 5"}));
  });
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(fs::exists(root_ / "leaderboards.sqlite.corrupt-1"));
}

TEST_F(LeaderboardStoreOddFilesTest, AFifoAtTheStoresPlaceIsRefusedAndScoresLastTheSession) {
  // Opened at all, a FIFO would wait for a writer for ever: the alarm ends the test instead.
  alarm(20);
  // The second round has no database file at all: a FIFO at the name of SQLite's shared-memory
  // file is enough for a refusal.
  for (const char* name : {"leaderboards.sqlite", "leaderboards.sqlite-shm"}) {
    SCOPED_TRACE(name);
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    std::string warning;
    const std::string printed = capturingStderr([&] {
      LeaderboardStore store = LeaderboardStore::open(dir);
      warning = store.warning();
      EXPECT_FALSE(store.persistent());
      // False means not saved, not dropped: the next line still reads the score back from the same
      // store.
      EXPECT_FALSE(store.add({"World", "MIRA", 5000, kNoon})) << "kept in memory, not on disk";
      EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 5000"}));
    });
    EXPECT_EQ(printed, warning + "\n");
    EXPECT_NE(warning.find("is a FIFO, not a plain file"), std::string::npos) << warning;
    EXPECT_NE(warning.find("scores will last only until the game closes"), std::string::npos) << warning;
    // Asks for the type without opening the FIFO, so it cannot block, and shows it was left in
    // place rather than moved aside.
    EXPECT_EQ(fs::status(dir / name).type(), fs::file_type::fifo);
  }
  // Cancels the pending alarm, which would otherwise kill whatever test the process is running
  // when the 20 seconds are up.
  alarm(0);
}

}  // namespace
}  // namespace kip
