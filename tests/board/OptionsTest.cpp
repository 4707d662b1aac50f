// kip-board's command line: what it accepts, and one line with exit 2 for what it does not.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "server/board/Options.h"
#include "server/testkit/Servers.h"

namespace kip::board {
namespace {

// Puts the program's name in front, as argv[0], so each test lists just its options; the vector is
// taken by value, so the caller's list stays as it was. The result holds either the Options or the
// message that refuses them, and std::get throws when a test asks for the one that is not there,
// which fails that test.
std::variant<Options, std::string> parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "kip-board");
  return parseOptions(static_cast<int>(arguments.size()), arguments.data());
}

// What a bare command line serves on and keeps is what --help and the README tell the people who
// run it: the numbers are read from those texts, not from the code's own constants.
TEST(BoardOptions, DefaultsAreTheOnesHelpAndTheReadmeState) {
  const auto parsed = parse({});
  const auto& options = std::get<Options>(parsed);
  const std::string usage = kUsage;
  // Cuts out what stands between the first `before` and the next `after`. A missing `before` gives
  // a text that names the phrase, so the comparison fails and shows which wording changed. A
  // missing `after` gives the rest of the text, as substr stops at the end.
  auto stated = [&](const std::string& text, const std::string& before, const std::string& after) {
    const auto from = text.find(before);
    if (from == std::string::npos) return std::string("(nothing after '" + before + "')");
    const auto start = from + before.size();
    return text.substr(start, text.find(after, start) - start);
  };
  // The spaces are part of the search: realigning the option columns in the help breaks these
  // matches.
  EXPECT_EQ(std::to_string(options.port), stated(usage, "--port N          port to serve on (default ", ";"));
  EXPECT_EQ(options.listen, stated(usage, "--listen ADDRESS  address to serve on (default ", ")"));
  EXPECT_EQ(options.service.boards, std::set<std::string>{stated(usage, "repeatable (default ", ")")});
  // The bare "(default " finds the first default in the whole help text, so this holds only while
  // the database path is the first one stated there.
  EXPECT_EQ(options.db.string(), stated(usage, "(default ", ")"));
  EXPECT_EQ(std::to_string(options.limits.threads), stated(usage, "requests served at once (default ", ")"));

  std::ifstream file(KIP_SOURCE_DIR "/README.md");
  const std::string readme{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // A README that cannot be opened reads as empty, without an error; stopping here tells that
  // apart from a changed wording.
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(options.listen + ":" + std::to_string(options.port), stated(readme, "Both serve on `", "`"));
  EXPECT_FALSE(options.redis);
}

TEST(BoardOptions, StoresBoardsAndLimits) {
  const auto parsed = parse({"--store", "redis://127.0.0.1:6380", "--board", "aaaaaaaaaaaaaaaaaa",
                             "--board", "bbbbbbbbbbbbbbbbbb", "--rate", "2.5", "--burst", "4", "--port", "0"});
  const auto& options = std::get<Options>(parsed);
  ASSERT_TRUE(options.redis);
  EXPECT_EQ(options.redis->host, "127.0.0.1");
  EXPECT_EQ(options.redis->port, 6380);
  // Boards named on the command line replace the default one: kept beside these two, it would make
  // three.
  EXPECT_EQ(options.service.boards.size(), 2u);
  EXPECT_DOUBLE_EQ(options.service.postsPerSecond, 2.5);
  // Port 0 is accepted and kept as given; bound to, it lets the system pick a free port.
  EXPECT_EQ(options.port, 0);
}

TEST(BoardOptions, ServingLimitsAndTheWeb) {
  const auto parsed = parse({"--max-connections", "100", "--max-per-address", "7", "--request-timeout", "2.5",
                             "--web", "site", "--allow-origin", "https://Game.Example/",
                             "--allow-origin", "http://127.0.0.1:8080"});
  const auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.limits.maxConnections, 100);
  EXPECT_EQ(options.limits.maxPerAddress, 7);
  EXPECT_EQ(options.limits.requestTimeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(options.web, std::filesystem::path("site"));
  // As browsers send Origin: lower case, no trailing slash.
  EXPECT_EQ(options.allowedOrigins, (std::set<std::string>{"https://game.example", "http://127.0.0.1:8080"}));
  // Held by value, since parse({}) is a temporary here; a reference into it would dangle after
  // this line.
  const auto defaults = std::get<Options>(parse({}));
  EXPECT_FALSE(defaults.web);
  EXPECT_TRUE(defaults.allowedOrigins.empty());
}

TEST(BoardOptions, RefusesBadCommandLines) {
  // Each message needs to hold only the given fragment, so the rest of its wording is free to
  // change. The unknown option comes with and without a value: both must be called unknown, so a
  // missing value must not be reported first.
  const struct {
    std::vector<const char*> arguments;
    const char* messageHas;
  } cases[] = {
      {{"--port"}, "needs a value"},
      {{"--port", "http"}, "--port 'http'"},
      {{"--port", "70000"}, "--port '70000'"},
      {{"--store", "http://127.0.0.1:6379"}, "redis://HOST:PORT"},
      {{"--store", "redis://127.0.0.1:0"}, "redis://HOST:PORT"},
      {{"--store", "redis://:6379"}, "redis://HOST:PORT"},
      {{"--store", "redis://h:6379", "--db", "x.db"}, "two stores"},
      {{"--board", "short"}, "18"},
      {{"--rate", "0"}, "positive"},
      {{"--burst", "0.5"}, "at least 1"},
      {{"--threads", "0"}, "1 to 4096"},
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--max-connections", "0"}, "1 to 100000"},
      {{"--max-per-address", "many"}, "1 to 100000"},
      {{"--request-timeout", "0"}, "0.1 to 3600"},
      {{"--web", ""}, "needs a folder"},
      {{"--allow-origin", "*"}, "expected an origin"},
      {{"--allow-origin", "game.example"}, "expected an origin"},
      {{"--allow-origin", "https://game.example/play"}, "expected an origin"},
      {{"--allow-origin", "https://user@game.example"}, "expected an origin"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.arguments);
    // Must be an ASSERT: the std::get below would throw if the command line had been accepted.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.arguments[0];
    EXPECT_NE(std::get<std::string>(parsed).find(c.messageHas), std::string::npos) << std::get<std::string>(parsed);
  }
}

TEST(BoardOptions, TheProgramExitsWith2AndOneLine) {
  // {NOT_A_DATABASE} stands for a path known only once the temporary folder exists; it is swapped
  // in when the command is built. Given to --web, the same path is a file where a folder is
  // needed.
  const struct {
    std::vector<std::string> arguments;
  } cases[] = {{{"--port", "x"}},
                {{"--store", "redis://127.0.0.1:1"}},
                {{"--db", "/nonexistent-dir/b.sqlite"}},
                {{"--db", "{NOT_A_DATABASE}"}},
                {{"--web", "/nonexistent-dir/web"}},
                {{"--web", "{NOT_A_DATABASE}"}}};
  testkit::TempDir dir;
  const auto notADatabase = dir.path() / "board.sqlite";
  std::FILE* file = std::fopen(notADatabase.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("these are not the scores you are looking for, and not an SQLite file either\n", file);
  std::fclose(file);
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    std::string command = testkit::BoardServer::executable();
    // Single quotes keep the shell from reading anything in an argument; they hold as long as no
    // argument contains one itself.
    for (const auto& a : arguments) command += " '" + (a == "{NOT_A_DATABASE}" ? notADatabase.string() : a) + "'";
    // popen reads standard output alone, so standard error is joined to it for the line count to
    // cover both.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (const size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    // pclose gives a wait status, not the exit code, hence WEXITSTATUS; the shell passes on the
    // code of the program it ran.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2) << command;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(output.rfind("kip-board: ", 0), 0u) << output;
  }
  // The file that was not a database is left as it was.
  std::FILE* again = std::fopen(notADatabase.c_str(), "r");
  // Eleven bytes are read into twelve zeroed ones, so the last zero ends the string for the
  // comparison.
  char head[12] = {};
  ASSERT_EQ(std::fread(head, 1, 11, again), 11u);
  std::fclose(again);
  EXPECT_STREQ(head, "these are n");
}

}  // namespace
}  // namespace kip::board
