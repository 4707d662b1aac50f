// The scripted Stage1 run with its pickups, through the real executable: the coin, the ball, the
// guard's power face and the clear, each step in the trace and in this order.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/EngineTestKit.h"

namespace {

int runKip(const std::string& args, std::string& out) {
  const std::string command = std::string(KIP_BINARY) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

TEST(PickupsRun, Stage1TakesTheCoinTheBallAndTheFaceThenClears) {
  const auto dir = kiptest::freshDir("pickups");
  const auto trace = dir / "trace.jsonl";
  std::string out;
  ASSERT_EQ(runKip("--headless --scene Stage1 --seconds 30 --input " KIP_SOURCE_DIR
                   "/assets/scripts/stage1-pickups.input --trace " +
                       trace.string() + " --data " + dir.string(),
                   out),
            0)
      << out;

  // The first time each step shows in the trace.
  std::map<std::string, double> at;
  auto first = [&](const std::string& step, double t) { at.emplace(step, t); };
  nlohmann::json facePos;
  int score = 0, multiplier = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    const std::string ev = j["ev"];
    const double t = j["t"];
    if (ev == "create" && j["template"] == "FX_BnsApp") first("coin effect", t);
    if (ev == "create" && j["template"] == "Prf_BnsObj") first("coin", t);
    if (ev == "destroy" && j["tag"] == "Bns") first("coin taken", t);
    if (ev == "flag" && j["name"] == "MultipManage.currMultip" && j["value"] == 2) first("x2", t);
    if (ev == "create" && j["template"] == "Prf_PwrObj") first("ball", t);
    if (ev == "destroy" && j["tag"] == "Power") first("ball taken", t);
    if (ev == "create" && j["template"] == "Prf_PwrFce") {
      first("face", t);
      facePos = j["pos"];
    }
    if (ev == "create" && j["template"] == "TXT_200pn") first("face taken", t);
    if (ev == "flag" && j["name"] == "AppManager.StgClr" && j["value"] == true) first("clear", t);
    if (ev == "scene" && j["name"] == "Stage2") first("Stage2", t);
    if (ev == "flag" && j["name"] == "UI_TextManager.presScre") score = j["value"];
    if (ev == "flag" && j["name"] == "MultipManage.currMultip") multiplier = j["value"];
  }
  const char* order[] = {"coin effect", "coin", "coin taken", "ball", "ball taken", "face", "face taken", "clear", "Stage2"};
  for (const char* step : order) ASSERT_TRUE(at.count(step)) << "no " << step << " in the trace";
  for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LE(at[order[i - 1]], at[order[i]]) << order[i];
  EXPECT_NEAR(at["coin"] - at["coin effect"], 0.2, 0.02);
  EXPECT_NEAR(at["x2"], at["coin taken"], 1e-6);
  EXPECT_NEAR(at["face"], at["ball taken"], 1e-6) << "the power mode starts in the frame of the touch";
  EXPECT_EQ(facePos, (nlohmann::json{3.4, -1.9, 80.0})) << "the guard's face, at its place";
  EXPECT_LT(at["face taken"] - at["face"], 6.0) << "taken within the power mode";
  // 23 bombs and the face at x2, then 10 a lit bomb as the clear's bonus; Stage2 starts at x1.
  EXPECT_EQ(score, 23 * 20 + 200 + 23 * 10);
  EXPECT_EQ(multiplier, 1);
}
