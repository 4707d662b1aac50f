// The game services in headless runs of the real executable: what the trace shows, and that it
// is the same on every machine, for every user and every day.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/EngineTestKit.h"

namespace {

int runKip(const std::string& prefix, const std::string& args) {
  const std::string command = prefix + " " + std::string(KIP_BINARY) + " " + args + " >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ServicesRun, SignInViewAndStorePageShowInTheTraceTheSameForEveryUser) {
  const auto dir = kiptest::freshDir("run");
  std::ofstream(dir / "services.input") << "# the board after the sign-in, then the rating button\n"
                                           "4.5 click BoardButton\n5.0 key-down Escape\n5.1 key-up Escape\n"
                                           "5.5 click RateBtn\n";
  std::string traces[2];
  const char* users[] = {"USER=alice HOME=/tmp/alice", "USER=bob HOME=/tmp/bob"};
  for (int i = 0; i < 2; ++i) {
    const auto data = dir / ("data" + std::to_string(i));
    const auto trace = dir / ("trace" + std::to_string(i) + ".jsonl");
    ASSERT_EQ(runKip(std::string("env ") + users[i],
                     "--headless --scene Services --seconds 7 --input " + (dir / "services.input").string() +
                         " --trace " + trace.string() + " --data " + data.string()),
              0);
    traces[i] = slurp(trace);
    EXPECT_TRUE(std::filesystem::exists(data / "leaderboards.sqlite"));
  }
  EXPECT_EQ(traces[0], traces[1]);

  std::vector<std::string> story;
  std::istringstream lines(traces[0]);
  for (std::string line; std::getline(lines, line);) {
    const auto e = nlohmann::json::parse(line);
    if (e["ev"] == "signin") story.push_back("signin " + e["ok"].dump());
    if (e["ev"] == "create" && e["template"] == "Prf_LeaderboardView") story.push_back("view");
    if (e["ev"] == "destroy" && e["name"] == "LeaderboardView") story.push_back("closed");
    if (e["ev"] == "url") story.push_back(e["url"].get<std::string>());
    if (e["ev"] == "text" && e["name"] == "NameText") story.push_back("name " + e["text"].get<std::string>());
  }
  EXPECT_EQ(story, (std::vector<std::string>{"name Player", "signin true", "view", "closed",
                                             "https://" KIP_STORE_HOST "/store/apps/details?id=" KIP_PACKAGE_ID}));
}

// The services in the real scenes, from a plain start to a game over and back: the splash stays
// until it has asked for the sign-in, the title's board opens and closes, the game over posts the
// score, and the board then shows it.
TEST(ServicesRun, ThePlainStartSignsInAndTheGameOverScoreReachesTheTitlesBoard) {
  const auto dir = kiptest::freshDir("round");
  const auto trace = dir / "trace.jsonl";
  ASSERT_EQ(runKip("", "--headless --seconds 75 --input " KIP_SOURCE_DIR "/assets/scripts/services-round.input --trace " +
                           trace.string() + " --data " + (dir / "data").string()),
            0);
  std::vector<std::string> story;
  std::string row[4];
  double titleAt = -1;
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) {
    const auto e = nlohmann::json::parse(line);
    const std::string ev = e["ev"];
    const std::string name = e.value("name", "");
    if (ev == "scene") story.push_back(name);
    if (ev == "scene" && name == "Tite" && titleAt < 0) titleAt = e["t"];
    if (ev == "signin") story.push_back("signin " + e["ok"].dump());
    if (ev == "create" && e["template"] == "Prf_LeaderboardView") story.push_back("view");
    if (ev == "active" && name == "LbEmpty" && e["on"] == true) story.push_back("empty");
    if (ev == "destroy" && name == "LeaderboardView") story.push_back("closed");
    if (ev == "flag" && e["name"] == "AppManager.lfeCnt") story.push_back("lives " + e["value"].dump());
    if (ev == "post") story.push_back("post " + e["board"].get<std::string>() + " " + e["score"].dump() + " " + e["sent"].dump());
    if (ev == "pref" && e["key"] == "TopScore") story.push_back("best " + e["value"].dump());
    if (ev == "text") {
      const char* parts[] = {"LbRank", "LbName", "LbScore", "LbDate"};
      for (int i = 0; i < 4; ++i)
        if (name == parts[i]) row[i] = e["text"];
    }
  }
  // The best score is kept as the bombs are taken; the posting comes in the frame of the last
  // life, whose flag is traced at that frame's end.
  EXPECT_EQ(story, (std::vector<std::string>{"Splash", "Tite", "signin true", "view", "empty", "closed", "Stage1",
                                             "lives 4", "best 10", "best 20", "best 30", "lives 3", "lives 2",
                                             "lives 1", "post KipWorldRanking001 30 true", "lives 0", "Tite", "view"}));
  EXPECT_NEAR(titleAt, 1.85, 0.02) << "the tap lifted at 1.1 s skips the splash (its button loads 0.75 s later)";
  EXPECT_EQ(row[0], "1");
  EXPECT_EQ(row[1], "Player");
  EXPECT_EQ(row[2], "000030");
}

}  // namespace
