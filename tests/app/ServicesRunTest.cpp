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

}  // namespace
