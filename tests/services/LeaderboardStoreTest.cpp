// The local leaderboards against real files: what survives, and that no score is lost to a
// damaged, locked or unwritable file.
#include "platform/services/LeaderboardStore.h"

#include <functional>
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
using servicestest::storedRows;
using servicestest::writeBytes;
namespace fs = std::filesystem;

std::vector<std::string> bestLines(const LeaderboardStore& store, const std::string& board) {
  std::vector<std::string> lines;
  for (const ScoreRow& r : store.bests(board)) lines.push_back(r.player + " " + std::to_string(r.score));
  return lines;
}

class LeaderboardStoreTest : public ScratchDir {
 protected:
  fs::path file() const { return root_ / "leaderboards.sqlite"; }
};

TEST_F(LeaderboardStoreTest, ScoresAndTheNameSurviveReopeningAndBoardsStayApart) {
  {
    LeaderboardStore store = LeaderboardStore::open(root_);
    EXPECT_EQ(store.warning(), "");
    EXPECT_TRUE(store.persistent());
    EXPECT_FALSE(store.latestBoard().has_value());
    EXPECT_TRUE(store.add({"World", "MIRA", 500, kNoon}));
    EXPECT_TRUE(store.add({"World", "MIRA", 800, kNoon + 1}));
    EXPECT_TRUE(store.add({"World", "TOBI", 800, kNoon + 2}));  // equal: the later one ranks second
    EXPECT_TRUE(store.add({"World'); DROP TABLE scores; --", "X", 1, kNoon + 3}));
    EXPECT_TRUE(store.saveName("MIRA"));
  }
  LeaderboardStore store = LeaderboardStore::open(root_);
  EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 800", "TOBI 800"}));
  EXPECT_EQ(bestLines(store, "World'); DROP TABLE scores; --"), (std::vector<std::string>{"X 1"}));
  EXPECT_EQ(store.latestBoard(), "World'); DROP TABLE scores; --");
  EXPECT_EQ(store.savedName(), "MIRA");
  EXPECT_EQ(storedRows(file()), 4);
}

struct DamageCase {
  const char* what;
  std::function<void(const fs::path& file)> damage;
};

TEST_F(LeaderboardStoreTest, ADamagedFileIsMovedAsideWholeAndAFreshStoreStarts) {
  const DamageCase cases[] = {
      {"garbage bytes", [](const fs::path& f) { writeBytes(f, std::string(3000, '\x5a')); }},
      {"our store with its pages scribbled over",
       [](const fs::path& f) {
         {
           LeaderboardStore store = LeaderboardStore::open(f.parent_path());
           for (int i = 0; i < 60; ++i) store.add({"World" + std::string(100, '.'), "P" + std::to_string(i), i, kNoon});
         }
         std::string bytes = readBytes(f);
         ASSERT_GT(bytes.size(), 8192u);
         bytes.replace(4096, 4096, std::string(4096, '\x33'));
         writeBytes(f, bytes);
       }},
      {"somebody else's database",
       [](const fs::path& f) { runSql(f, "CREATE TABLE scores (who TEXT); INSERT INTO scores VALUES ('x');"); }},
  };
  int index = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / std::to_string(index++);
    fs::create_directories(dir);
    const fs::path f = dir / "leaderboards.sqlite";
    c.damage(f);
    const std::string original = readBytes(f);
    std::string warning;
    const std::string printed = capturingStderr([&] {
      LeaderboardStore store = LeaderboardStore::open(dir);
      warning = store.warning();
      EXPECT_TRUE(store.persistent());
      EXPECT_TRUE(store.bests("World").empty());
      EXPECT_TRUE(store.add({"World", "MIRA", 5, kNoon}));
    });
    EXPECT_NE(warning.find("leaderboards.sqlite.corrupt-1"), std::string::npos) << warning;
    EXPECT_EQ(printed, warning + "\n") << "one line, the same the store keeps";
    EXPECT_TRUE(readBytes(dir / "leaderboards.sqlite.corrupt-1") == original) << "the damaged file is kept as it was";
    LeaderboardStore again = LeaderboardStore::open(dir);
    EXPECT_EQ(again.warning(), "");
    EXPECT_EQ(bestLines(again, "World"), (std::vector<std::string>{"MIRA 5"}));
  }
}

TEST_F(LeaderboardStoreTest, AScoreThatMeetsALockedFileIsKeptShownAndWrittenLater) {
  { LeaderboardStore::open(root_).add({"World", "MIRA", 100, kNoon}); }
  LeaderboardStore store = LeaderboardStore::open(root_, 50);

  // Another copy of the game in the middle of a write.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string printed = capturingStderr([&] {
    EXPECT_FALSE(store.add({"World", "TOBI", 300, kNoon + 1}));
    EXPECT_FALSE(store.add({"World", "MIRA", 200, kNoon + 2}));
  });
  EXPECT_NE(printed.find("could not save a score"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "reported once: " << printed;
  EXPECT_EQ(store.unsaved(), 2u);
  EXPECT_EQ(store.latestBoard(), "World");
  EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"TOBI 300", "MIRA 200"}));

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(store.add({"World", "LEA", 50, kNoon + 3})) << "the next score takes the kept ones along";
  EXPECT_EQ(store.unsaved(), 0u);
  EXPECT_EQ(storedRows(file()), 4);
}

TEST_F(LeaderboardStoreTest, KeptScoresAreWrittenWhenTheStoreCloses) {
  sqlite3* other = nullptr;
  {
    LeaderboardStore store = LeaderboardStore::open(root_, 50);
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    capturingStderr([&] { EXPECT_FALSE(store.add({"World", "MIRA", 100, kNoon})); });
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  EXPECT_EQ(storedRows(file()), 1);
}

TEST_F(LeaderboardStoreTest, WithNowhereToWriteScoresLiveInMemoryForTheRun) {
  writeBytes(root_ / "taken", "a file where the data folder should be");
  std::string warning;
  const std::string printed = capturingStderr([&] {
    LeaderboardStore store = LeaderboardStore::open(root_ / "taken" / "kip");
    warning = store.warning();
    EXPECT_FALSE(store.persistent());
    EXPECT_FALSE(store.add({"World", "MIRA", 100, kNoon}));
    EXPECT_FALSE(store.saveName("MIRA"));
    EXPECT_EQ(store.savedName(), "MIRA");
    EXPECT_EQ(bestLines(store, "World"), (std::vector<std::string>{"MIRA 100"}));
  });
  EXPECT_NE(warning.find("scores will last only until the game closes"), std::string::npos) << warning;
  EXPECT_EQ(printed, warning + "\n");
}

}  // namespace
}  // namespace kip
