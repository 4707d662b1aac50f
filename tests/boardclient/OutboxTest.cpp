// The outbox both board clients keep, and how they read kip-board's answers: what goes out on a
// retry, what the view is told of the player's scores, what an answer means.
#include "platform/boardclient/Outbox.h"
#include "platform/boardclient/BoardApi.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/testkit/Servers.h"

namespace kip {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:8270";

std::string describe(const Outbox::Batch& b) {
  std::string rows;
  for (const auto row : b.rows) rows += (rows.empty() ? "" : ",") + std::to_string(row);
  return std::to_string(b.player) + " " + b.board + " " + std::to_string(b.best) + " [" + rows + "]" +
         (b.recording.empty() ? "" : " " + b.recording);
}

// Of the plain scores waiting for one player's board only the best goes, for all of them; a
// score with its game goes alone; other services' scores stay out of it; oldest first.
TEST(Outbox, BatchesWaitingScoresAsTheyGoOut) {
  testkit::TempDir dir;
  Outbox outbox(dir.path() / "outbox.sqlite", kUrl, Outbox::Disk::Local);
  Outbox other(dir.path() / "outbox.sqlite", "http://127.0.0.1:9999", Outbox::Disk::Local);
  EXPECT_EQ(outbox.add(1, "A", 50, ""), 1);
  outbox.add(1, "A", 90, "");
  outbox.add(1, "B", 10, "");
  outbox.add(1, "A", 70, "game one");
  outbox.add(2, "A", 99, "");
  outbox.add(1, "A", 60, "");
  other.add(1, "A", 1000, "");
  std::vector<std::string> batches;
  for (const auto& b : outbox.batches()) batches.push_back(describe(b));
  EXPECT_EQ(batches, (std::vector<std::string>{"1 A 90 [1,2,6]", "1 B 10 [3]", "1 A 70 [4] game one", "2 A 99 [5]"}));
  EXPECT_EQ(outbox.count(), 6u);
  outbox.remove(2);
  EXPECT_EQ(describe(outbox.batches().front()), "1 A 60 [1,6]");

  // The view's list: this player's, this board's, as they will go out, newest first.
  std::vector<std::string> waiting;
  for (const BoardPost& p : outbox.waitingPosts("A", 1)) {
    EXPECT_EQ(p.status, BoardPost::Status::Waiting);
    EXPECT_EQ(p.post, 0);
    waiting.push_back(std::to_string(p.score));
  }
  EXPECT_EQ(waiting, (std::vector<std::string>{"70", "60"}));
}

TEST(Outbox, KeepsTheIdentityAndShownNamePerServiceAndForgetsBoth) {
  testkit::TempDir dir;
  {
    Outbox outbox(dir.path() / "outbox.sqlite", kUrl, Outbox::Disk::Local);
    EXPECT_FALSE(outbox.identity());
    outbox.keepIdentity({7, "secret"});
    EXPECT_TRUE(outbox.keepShownName(7, "ADA"));
  }
  Outbox again(dir.path() / "outbox.sqlite", kUrl, Outbox::Disk::Local);
  ASSERT_TRUE(again.identity());
  EXPECT_EQ(again.identity()->player, 7);
  EXPECT_EQ(again.identity()->token, "secret");
  EXPECT_EQ(again.shownName(7), "ADA");
  EXPECT_EQ(again.shownName(8), "");
  EXPECT_FALSE(Outbox(dir.path() / "outbox.sqlite", "http://elsewhere", Outbox::Disk::Local).identity());
  again.forgetIdentity();
  EXPECT_FALSE(again.identity());
  EXPECT_EQ(again.shownName(7), "");
}

// The page saves its storage after each change: every change says so, reads do not.
TEST(Outbox, SaysWhenItHasChanged) {
  testkit::TempDir dir;
  int changes = 0;
  Outbox outbox(dir.path() / "outbox.sqlite", kUrl, Outbox::Disk::Page, [&] { ++changes; });
  EXPECT_EQ(changes, 0);
  outbox.keepIdentity({1, "t"});
  outbox.keepShownName(1, "KIP");
  const auto row = outbox.add(1, "A", 5, "");
  EXPECT_EQ(changes, 3);
  outbox.batches();
  outbox.count();
  outbox.identity();
  EXPECT_EQ(changes, 3);
  outbox.remove(row);
  outbox.forgetIdentity();
  EXPECT_EQ(changes, 5);
}

// An outbox written before scores came with their games still opens, its scores kept.
TEST(Outbox, TakesAnOutboxFromBeforeRecordingsAndRefusesAFileItCannotUse) {
  testkit::TempDir dir;
  const auto file = dir.path() / "old.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL, player INTEGER "
                         "NOT NULL, board TEXT NOT NULL, score INTEGER NOT NULL);"
                         "INSERT INTO outbox (url, player, board, score) VALUES ('http://127.0.0.1:8270', 3, 'A', 40);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const auto disk : {Outbox::Disk::Local, Outbox::Disk::Page}) {
    Outbox outbox(file, kUrl, disk);
    ASSERT_EQ(outbox.batches().size(), 1u);
    EXPECT_EQ(describe(outbox.batches()[0]), "3 A 40 [1]");
  }
  std::filesystem::create_directories(dir.path() / "folder");
  try {
    Outbox(dir.path() / "folder", kUrl, Outbox::Disk::Local);
    ADD_FAILURE() << "a folder taken for the outbox";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
  }
}

// The player's posts as the service tells of them: each state it knows, the reason of a
// refusal; a line it cannot read, or a state this game does not know, is left out.
TEST(BoardApi, ReadsThePlayersPostsAndLeavesOutWhatItCannotRead) {
  const struct {
    int status;
    const char* body;
    std::optional<std::vector<std::string>> posts;  // "ID SCORE STATE REASON"
  } cases[] = {
      {200, R"({"posts":[{"post":3,"score":40,"status":"pending"},{"post":2,"score":9,"status":"refused","reason":"update the game"},{"post":1,"score":30,"status":"verified"}]})",
       std::vector<std::string>{"3 40 1 ", "2 9 3 update the game", "1 30 2 "}},
      {200, R"({"posts":[]})", std::vector<std::string>{}},
      {200, R"({"posts":[{"post":4,"score":1,"status":"audited"},7,{"score":2},{"post":5,"score":3,"status":"refused","reason":12}]})",
       std::vector<std::string>{"5 3 3 "}},
      {200, R"({"posts":{}})", std::nullopt},
      {200, "not json", std::nullopt},
      {404, R"({"posts":[]})", std::nullopt},
      {0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto posts = boardapi::postsFrom(c.status, c.body);
    ASSERT_EQ(posts.has_value(), c.posts.has_value()) << c.body;
    if (!posts) continue;
    std::vector<std::string> said;
    for (const BoardPost& p : *posts)
      said.push_back(std::to_string(p.post) + " " + std::to_string(p.score) + " " +
                     std::to_string(static_cast<int>(p.status)) + " " + p.reason);
    EXPECT_EQ(said, *c.posts) << c.body;
  }
  EXPECT_EQ(boardapi::recentPosts("KipWorldRanking001", 12, 5).path, "/v1/boards/KipWorldRanking001/players/12/posts?n=5");
}

TEST(BoardApi, TellsWhatAPostsAnswerMeans) {
  const struct {
    int status;
    bool sent, refused, unknownPlayer;
  } cases[] = {
      {202, true, false, false}, {200, true, false, false}, {0, false, false, false},  {500, false, false, false},
      {503, false, false, false}, {429, false, false, false}, {408, false, false, false}, {400, false, true, false},
      {413, false, true, false}, {403, false, true, true},
  };
  for (const auto& c : cases) {
    const auto outcome = boardapi::postOutcome(c.status);
    EXPECT_EQ(outcome.sent, c.sent) << c.status;
    EXPECT_EQ(outcome.refused, c.refused) << c.status;
    EXPECT_EQ(outcome.unknownPlayer, c.unknownPlayer) << c.status;
    EXPECT_EQ(outcome.settled(), c.sent || c.refused) << c.status;
  }
  const auto post = boardapi::postScore("B", 4, 120, "cGFja2Vk");
  EXPECT_TRUE(post.bearer);
  EXPECT_EQ(post.path, "/v1/boards/B/scores");
  EXPECT_EQ(post.body, R"({"player":4,"recording":"cGFja2Vk","score":120})");
  EXPECT_EQ(boardapi::postScore("B", 4, 120).body, R"({"player":4,"score":120})");
}

TEST(BoardApi, TakesAnIdentityOnlyFromAWholeSignInAnswer) {
  const struct {
    int status;
    const char* body;
    long long player;  // 0: none
  } cases[] = {
      {201, R"({"player":5,"name":"KIP","token":"abc"})", 5},
      {200, R"({"player":5,"name":"KIP","token":"abc"})", 0},
      {201, R"({"player":0,"token":"abc"})", 0},
      {201, R"({"player":5,"token":7})", 0},
      {201, R"({"player":5})", 0},
      {201, R"([1])", 0},
      {201, "{", 0},
  };
  for (const auto& c : cases) {
    const auto identity = boardapi::identityFrom(c.status, c.body);
    EXPECT_EQ(identity ? identity->player : 0, c.player) << c.status << " " << c.body;
    if (identity) {
      EXPECT_EQ(identity->token, "abc");
    }
  }
}

}  // namespace
}  // namespace kip
