// The game pointed at the online leaderboard service with --board: a scripted game's score reaches
// a real kip-board on loopback, the same way on every run; an unusable address is refused; a
// service out of reach leaves the scores on this machine's board, whose view says "OFFLINE"; the
// view tells the player which of their scores are still being checked, refused, or waiting.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/boardclient/RecordingPack.h"
#include "tests/app/KipRun.h"
#include "server/testkit/Servers.h"

namespace {

using kip::testkit::BoardServer;
using kip::testkit::TempDir;

constexpr const char* kBoard = "KipWorldRanking001";

using apptest::Result;
using apptest::runKip;
using apptest::slurp;

// A whole game from a plain start (services-round.input): sign-in, a board opened and closed on
// the title, three bombs, the game over's post of 30 points, the board opened again.
std::string playRound(const std::string& url, const std::filesystem::path& data, const std::filesystem::path& trace,
                      int* status = nullptr, std::string* said = nullptr) {
  const Result r = runKip("--headless --seconds 75 --board " + url + " --input " KIP_SOURCE_DIR
                          "/assets/scripts/services-round.input --trace " + trace.string() + " --data " + data.string());
  if (status) *status = r.status;
  if (said) *said = r.out;
  EXPECT_TRUE(status || r.status == 0) << r.out;
  return slurp(trace);
}

// What the trace tells of the services: sign-ins, posts, the views and whether they were marked
// offline, and the lines the last view showed.
struct Story {
  std::vector<std::string> events;
  std::vector<std::string> lastView;
};

Story storyOf(const std::string& trace) {
  Story s;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const auto e = nlohmann::json::parse(line);
    const std::string ev = e["ev"];
    const std::string name = e.value("name", "");
    if (ev == "signin") s.events.push_back("signin " + e["ok"].dump());
    if (ev == "post") s.events.push_back("post " + e["score"].dump() + " " + e["sent"].dump());
    if (ev == "create" && e["template"] == "Prf_LeaderboardView") {
      s.events.push_back("view");
      s.lastView.clear();
    }
    if (ev == "active" && name == "LbOffline" && e["on"] == true) s.events.push_back("offline");
    if (ev == "text" && (name == "LbName" || name == "LbScore")) s.lastView.push_back(e["text"]);
  }
  return s;
}

// The service's top of the board, as "NAME SCORE" lines.
std::vector<std::string> serviceTop(const BoardServer& server) {
  httplib::Client client("127.0.0.1", server.port());
  const auto res = client.Get(std::string("/v1/boards/") + kBoard + "/top?n=10");
  EXPECT_TRUE(res && res->status == 200) << (res ? res->body : std::string("no answer"));
  std::vector<std::string> lines;
  if (!res) return lines;
  const auto body = nlohmann::json::parse(res->body);
  for (const auto& entry : body["entries"])
    lines.push_back(entry["name"].get<std::string>() + " " + entry["score"].dump());
  return lines;
}

TEST(BoardRun, OnlyHttpAddressesOfAHostAreTaken) {
  const struct {
    const char* url;
    const char* kept;  // nullptr: refused
  } cases[] = {
      {"http://127.0.0.1:8270", "http://127.0.0.1:8270"},
      {"http://board.example.org", "http://board.example.org"},
      {"http://localhost:8270/", "http://localhost:8270"},
      {"http://[::1]:8270", "http://[::1]:8270"},
      {"https://board.example.org", nullptr},
      {"ftp://board.example.org", nullptr},
      {"127.0.0.1:8270", nullptr},
      {"http://", nullptr},
      {"http://:8270", nullptr},
      {"http://board.example.org/v1", nullptr},
      {"http://board.example.org?x=1", nullptr},
      {"http://me@board.example.org", nullptr},
      {"http://board..example", nullptr},
      {"http://-board.example", nullptr},
      {"http://board_example", nullptr},
      {"http://1.2.3", nullptr},
      {"http://1.2.3.256", nullptr},
      {"http://127.0.0.1:0", nullptr},
      {"http://127.0.0.1:65536", nullptr},
      {"http://127.0.0.1:", nullptr},
      {"http://127.0.0.1:80x", nullptr},
      {"http://[::1", nullptr},
      {"http://[::1]x", nullptr},
      {"http://[fe80::1%eth0]", nullptr},
      {"http://board\n.example", nullptr},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"kip", "--board", c.url};
    std::string error;
    const auto options = app::parseCommandLine(3, argv, error);
    if (c.kept) {
      ASSERT_TRUE(options) << c.url << ": " << error;
      EXPECT_EQ(options->board, c.kept);
    } else {
      EXPECT_FALSE(options) << c.url;
      EXPECT_EQ(error.rfind("--board: ", 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  // Through the real executable: status 2, one line naming the option.
  for (const char* url : {"https://board.example.org", "'http://board.example.org/v1'"}) {
    const Result r = runKip(std::string("--headless --board ") + url);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out.rfind("kip: --board: ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

TEST(BoardRun, AScriptedGamesScoreReachesTheServiceTheSameWayOnEveryRun) {
  TempDir dir;
  std::string traces[2];
  for (int i = 0; i < 2; ++i) {
    // A fresh service and a fresh player each time.
    const auto run = dir.path() / std::to_string(i);
    std::filesystem::create_directories(run);
    BoardServer server({"--db", (run / "board.sqlite").string()});
    traces[i] = playRound(server.url(), run / "data", run / "trace.jsonl");
    EXPECT_EQ(serviceTop(server), std::vector<std::string>{"Player 30"});
  }
  EXPECT_EQ(traces[0], traces[1]) << "a headless run against the service is not the same twice";
  const Story story = storyOf(traces[0]);
  EXPECT_EQ(story.events, (std::vector<std::string>{"signin true", "view", "post 30 true", "view"}));
  EXPECT_EQ(story.lastView, (std::vector<std::string>{"Player", "000030"})) << "the service's board, with the score";
}

// The same round with a name typed on the title before PLAY. The game has signed in on the splash
// by then, so the service learns the name as a rename.
std::string playRoundNamed(const std::string& url, const std::filesystem::path& data, const std::string& letters) {
  std::string naming = "5.2 click NameField\n";
  double t = 5.3;
  const auto tap = [&](const std::string& key) {
    naming += std::to_string(t) + " key-down " + key + "\n" + std::to_string(t + 0.03) + " key-up " + key + "\n";
    t += 0.06;
  };
  for (int i = 0; i < 12; ++i) tap("Backspace");
  for (const char c : letters) tap(std::string(1, c));
  tap("Return");
  std::string script = slurp(KIP_SOURCE_DIR "/assets/scripts/services-round.input");
  const std::string before = "6.0 click LeaderboardBtn";
  EXPECT_NE(script.find(before), std::string::npos);
  script.insert(script.find(before), naming);
  const auto file = data.parent_path() / (data.filename().string() + ".input");
  std::ofstream(file) << script;
  const auto trace = data.parent_path() / (data.filename().string() + ".jsonl");
  const Result r = runKip("--headless --seconds 75 --board " + url + " --input " + file.string() + " --trace " +
                          trace.string() + " --data " + data.string());
  EXPECT_EQ(r.status, 0) << r.out;
  return slurp(trace);
}

TEST(BoardRun, TheNameTypedOnTheTitleIsTheOneTheServiceShows) {
  TempDir dir;
  BoardServer server({"--db", (dir.path() / "board.sqlite").string()});
  const std::string first = playRoundNamed(server.url(), dir.path() / "data", "ada");
  EXPECT_EQ(serviceTop(server), std::vector<std::string>{"ADA 30"});
  EXPECT_EQ(storyOf(first).lastView, (std::vector<std::string>{"ADA", "000030"}));
  // The next run's player, known to the service, takes another name: still one player, renamed.
  playRoundNamed(server.url(), dir.path() / "data", "bo");
  EXPECT_EQ(serviceTop(server), std::vector<std::string>{"BO 30"});
}

TEST(BoardRun, AServiceOutOfReachLeavesTheScoreOnTheLocalBoardMarkedOffline) {
  TempDir dir;
  const int port = kip::testkit::freeLoopbackPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  // A new player and nothing listening: signed in to this machine's board, which keeps the score.
  Story story = storyOf(playRound(url, dir.path() / "new", dir.path() / "new.jsonl"));
  EXPECT_EQ(story.events, (std::vector<std::string>{"signin true", "view", "offline", "post 30 true", "view", "offline"}));
  EXPECT_EQ(story.lastView, (std::vector<std::string>{"Player", "000030"}));

  // A player the service knows, the service gone since: the score waits for it in the outbox,
  // and the view shows the local board.
  {
    BoardServer server({"--db", (dir.path() / "board.sqlite").string()}, port);
    playRound(url, dir.path() / "known", dir.path() / "known0.jsonl");
    ASSERT_EQ(server.stop(), 0);
  }
  story = storyOf(playRound(url, dir.path() / "known", dir.path() / "known1.jsonl"));
  EXPECT_EQ(story.events, (std::vector<std::string>{"signin true", "view", "offline", "post 30 true", "view", "offline"}));
  EXPECT_EQ(story.lastView, (std::vector<std::string>{"Player", "000030"}));

  // The outbox cannot be opened (a folder is in its place): the run goes on with the local board.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directories(blocked / "board-outbox.sqlite");
  int status = -1;
  std::string said;
  story = storyOf(playRound(url, blocked, dir.path() / "blocked.jsonl", &status, &said));
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said.rfind("kip: --board: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(story.events, (std::vector<std::string>{"signin true", "view", "offline", "post 30 true", "view", "offline"}));
  EXPECT_EQ(story.lastView, (std::vector<std::string>{"Player", "000030"}));
}

}  // namespace

namespace {

// A game from a plain start, played for real (PLAY pressed, then the autoplay's drags), against a
// service that verifies every post: the score goes with the game's recording, the service replays
// it, and only then is the score on the board, the player's post marked verified.
TEST(BoardRun, ARealGamesScoreGoesWithItsRecordingAndIsVerifiedBeforeItIsOnTheBoard) {
  TempDir dir;
  BoardServer server({"--db", (dir.path() / "board.sqlite").string(), BoardServer::kVerified});
  std::ofstream(dir.path() / "play.input") << "6.5 click PlayBtn\n";
  const Result r = runKip("--scene Splash --autoplay --headless --seconds 90 --board " + server.url() + " --input " +
                          (dir.path() / "play.input").string() + " --trace " + (dir.path() / "trace").string() +
                          " --data " + (dir.path() / "data").string());
  ASSERT_EQ(r.status, 0) << r.out;
  long long posted = -1;
  std::istringstream lines(slurp(dir.path() / "trace"));
  for (std::string line; std::getline(lines, line);) {
    const auto e = nlohmann::json::parse(line);
    if (e["ev"] == "post" && e["sent"] == true) posted = e["score"].get<long long>();
  }
  ASSERT_GT(posted, 0) << "the autoplay cleared Stage1 and the game posted its score";
  httplib::Client client("127.0.0.1", server.port());
  nlohmann::json post;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < deadline;) {
    const auto res = client.Get("/v1/posts/1");
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : std::string("no answer"));
    post = nlohmann::json::parse(res->body);
    if (post["status"] != "pending") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(post["status"], "verified") << post.dump();
  EXPECT_EQ(post["score"], posted);
  EXPECT_EQ(serviceTop(server), std::vector<std::string>{"Player " + std::to_string(posted)});
}

}  // namespace

namespace {

// Each score a game posts goes with the recording of that game alone: from the moment its first
// stage was built (after the splash and the title), with the state it began in, to the post. Every
// post of a long game (a score at each stage clear) replays to its own score.
TEST(BoardRun, EachPostCarriesTheRecordingOfItsGameAloneAndReplaysToItsScore) {
  TempDir dir;
  BoardServer server({"--db", (dir.path() / "board.sqlite").string(), BoardServer::kVerified, "--verifiers", "0"});
  std::ofstream(dir.path() / "play.input") << "6.5 click PlayBtn\n";
  const Result r = runKip("--scene Splash --autoplay --headless --seconds 200 --board " + server.url() + " --input " +
                          (dir.path() / "play.input").string() + " --data " + (dir.path() / "data").string());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(server.stop(), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "board.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id, player, score, recording FROM posts ORDER BY id", -1, &select, nullptr),
            SQLITE_OK);
  int posts = 0;
  long long lastScore = -1;
  while (sqlite3_step(select) == SQLITE_ROW) {
    ++posts;
    const long long player = sqlite3_column_int64(select, 1), score = sqlite3_column_int64(select, 2);
    const std::string recording(reinterpret_cast<const char*>(sqlite3_column_text(select, 3)),
                                static_cast<std::size_t>(sqlite3_column_bytes(select, 3)));
    EXPECT_NE(recording.find("\nscene Stage1\n"), std::string::npos) << "post " << posts;
    const auto time = recording.find("\ntime ");
    ASSERT_NE(time, std::string::npos) << "post " << posts << ": the game began after the run did";
    EXPECT_GT(std::stod(recording.substr(recording.find(' ', time + 6) + 1)), 6.5) << "it begins after PLAY";
    const auto file = dir.path() / ("post-" + std::to_string(posts) + ".rec");
    std::ofstream(file, std::ios::binary) << recording;
    const Result verdict = runKip("--score " + std::to_string(score) + " --player " + std::to_string(player) + " " +
                                  file.string(), KIP_VERIFY_BINARY);
    EXPECT_EQ(verdict.status, 0) << "post " << posts << ": " << verdict.out;
    EXPECT_GE(score, lastScore);
    lastScore = score;
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  EXPECT_GE(posts, 2) << "the autoplay cleared two stages at least";
  EXPECT_GT(lastScore, 0);
}

}  // namespace

namespace {

// The player's own sqlite outbox keeps the identity the game signed in with.
std::pair<long long, std::string> identityIn(const std::filesystem::path& outbox) {
  sqlite3* db = nullptr;
  std::pair<long long, std::string> identity{0, ""};
  if (sqlite3_open_v2(outbox.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT player, token FROM identity", -1, &select, nullptr) == SQLITE_OK &&
        sqlite3_step(select) == SQLITE_ROW)
      identity = {sqlite3_column_int64(select, 0), reinterpret_cast<const char*>(sqlite3_column_text(select, 1))};
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return identity;
}

// A post made past the game, as a cheat would: the claimed score, and a recording or none.
nlohmann::json postAsCheat(const BoardServer& server, const std::pair<long long, std::string>& identity,
                           long long score, const std::string* recording) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  nlohmann::json body{{"player", identity.first}, {"score", score}};
  if (recording) body["recording"] = kip::packRecording(*recording);
  const auto res = client.Post(std::string("/v1/boards/") + kBoard + "/scores",
                               httplib::Headers{{"Authorization", "Bearer " + identity.second}}, body.dump(),
                               "application/json");
  EXPECT_TRUE(res && res->status == 202) << (res ? res->body : std::string("no answer"));
  return res ? nlohmann::json::parse(res->body) : nlohmann::json();
}

nlohmann::json postOnService(const BoardServer& server, long long post) {
  httplib::Client client("127.0.0.1", server.port());
  const auto res = client.Get("/v1/posts/" + std::to_string(post));
  EXPECT_TRUE(res && res->status == 200) << (res ? res->body : std::string("no answer"));
  return res ? nlohmann::json::parse(res->body) : nlohmann::json();
}

// The last view's lists: the top as "NAME SCORE", and the player's latest scores beside it as
// "SCORE | WORDS" (the words' lines joined with spaces).
struct ViewLists {
  std::vector<std::string> top;
  std::vector<std::string> recent;
};

ViewLists lastViewOf(const std::string& trace) {
  ViewLists view;
  std::string name;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const auto e = nlohmann::json::parse(line);
    if (e["ev"] == "create" && e["template"] == "Prf_LeaderboardView") view = {};
    if (e["ev"] != "text") continue;
    const std::string object = e.value("name", "");
    std::string text = e["text"];
    if (object == "LbName") name = text;
    if (object == "LbScore") view.top.push_back(name + " " + text);
    if (object == "LbPostScore") view.recent.push_back(text);
    if (object == "LbPostWords" && !view.recent.empty()) {
      std::replace(text.begin(), text.end(), '\n', ' ');
      view.recent.back() += " | " + text;
    }
  }
  return view;
}

// The game's own board view tells the player what became of each score: one the service has
// verified is in the top; one it is still checking reads "checking…"; a forged one reads as
// refused, with the service's reason; one that could not be sent yet reads as waiting.
TEST(BoardRun, TheBoardViewShowsThePlayersScoresBeingCheckedRefusedOrWaiting) {
  TempDir dir;
  const auto data = dir.path() / "data";
  const auto db = (dir.path() / "board.sqlite").string();
  std::pair<long long, std::string> identity;
  long long verified = 0;
  int port = 0;  // the game keeps its identity for the service at this address
  {
    // A real game's score (PLAY, then the autoplay's drags), replayed and verified.
    BoardServer server({"--db", db, BoardServer::kVerified});
    std::ofstream(dir.path() / "play.input") << "6.5 click PlayBtn\n";
    const Result played = runKip("--scene Splash --autoplay --headless --seconds 90 --board " + server.url() +
                                 " --input " + (dir.path() / "play.input").string() + " --data " + data.string());
    ASSERT_EQ(played.status, 0) << played.out;
    nlohmann::json post;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;) {
      post = postOnService(server, 1);
      if (post["status"] != "pending") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(post["status"], "verified") << post.dump();
    verified = post["score"].get<long long>();
    ASSERT_GT(verified, 0);
    // A score claimed with no game behind it: refused at once.
    identity = identityIn(data / "board-outbox.sqlite");
    ASSERT_GT(identity.first, 0);
    const auto forged = postAsCheat(server, identity, 987654, nullptr);
    ASSERT_EQ(forged["status"], "refused") << forged.dump();
    port = server.port();
    ASSERT_EQ(server.stop(), 0);
  }
  // A service whose verifiers are elsewhere (none here): a post stays pending.
  BoardServer server({"--db", db, BoardServer::kVerified, "--verifiers", "0"}, port);
  const std::string someGame = "a game the service has yet to replay";
  const auto pending = postAsCheat(server, identity, 4242, &someGame);
  ASSERT_EQ(pending["status"], "pending") << pending.dump();

  // The title's board, opened at 6 s: the top counts the verified score only.
  std::ofstream(dir.path() / "look.input") << "1.0 press 960 540\n1.1 release 960 540\n6.0 click LeaderboardBtn\n";
  const auto shot = dir.path() / "board.png";
  Result r = runKip("--headless --seconds 7 --board " + server.url() + " --input " + (dir.path() / "look.input").string() +
                    " --trace " + (dir.path() / "look.jsonl").string() + " --data " + data.string() + " --screenshot " +
                    shot.string() + " --at 6.5");
  ASSERT_EQ(r.status, 0) << r.out;
  ViewLists view = lastViewOf(slurp(dir.path() / "look.jsonl"));
  char shown[32];
  std::snprintf(shown, sizeof shown, "%06lld", verified);
  EXPECT_EQ(view.top, std::vector<std::string>{std::string("Player ") + shown});
  EXPECT_EQ(view.recent, (std::vector<std::string>{"004242 | checking\u2026",
                                                   "987654 | refused: no recording came with the score"}));
  EXPECT_TRUE(std::filesystem::exists(shot));
  if (const char* keep = std::getenv("KIP_KEEP_SHOTS")) std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);

  // The service gone: the round's score stays in the outbox, and the view (this machine's board)
  // says it waits to be sent, newest first, before those the service told of earlier.
  ASSERT_EQ(server.stop(), 0);
  playRound("http://127.0.0.1:" + std::to_string(port), data, dir.path() / "offline.jsonl");
  view = lastViewOf(slurp(dir.path() / "offline.jsonl"));
  EXPECT_EQ(view.recent, std::vector<std::string>{"000030 | waiting to be sent"});
}

}  // namespace
