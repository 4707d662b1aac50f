// The scripted Stage1 run with its pickups, through the real executable: the coin, the ball that
// the script throws in once two enemies are in, the power faces of the real enemies and the clear,
// each step in the trace and in this order.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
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
  const std::string script = " --input " KIP_SOURCE_DIR "/assets/scripts/stage1-pickups.input";
  std::string out;
  ASSERT_EQ(runKip("--headless --scene Stage1 --seconds 53" + script + " --trace " + trace.string() + " --data " +
                       dir.string(),
                   out),
            0)
      << out;

  // The first time each step shows in the trace.
  std::map<std::string, double> at;
  auto first = [&](const std::string& step, double t) { at.emplace(step, t); };
  std::set<int> enemies, hidden, faces;  // enemies on the stage; those hidden and the faces made at the power start
  int powerFrame = -1;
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
    if (ev == "flag" && j["name"] == "EnmyManageNew.currEnmySpnd" && j["value"] == 2) first("two enemies", t);
    if (ev == "create" && j["template"] == "Prf_PwrObj") first("ball", t);
    if (ev == "destroy" && j["tag"] == "Power") {
      first("ball taken", t);
      if (powerFrame < 0) powerFrame = j["f"];
    }
    if (ev == "create" && j["tag"] == "Enmy" && powerFrame < 0) enemies.insert(int(j["id"]));
    if (ev == "destroy" && j["tag"] == "Enmy" && powerFrame < 0) enemies.erase(int(j["id"]));
    if (ev == "tag" && j["tag"] == "Enmy_PwrActv" && j["f"] == powerFrame) hidden.insert(int(j["id"]));
    if (ev == "create" && j["template"] == "Prf_PwrFce") {
      first("face", t);
      if (j["f"] == powerFrame) faces.insert(int(j["id"]));
      EXPECT_EQ(j["pos"][2], 80.0) << "a power face's depth";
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
  // Stage1, the learning stage, brings one enemy from its list and no more, so its ball never
  // comes by itself: the only ball is the one the script throws in at 36.3 s, once the second
  // enemy has come from the schedule (35.05 s).
  EXPECT_FALSE(at.count("two enemies")) << "the list brought a second enemy at " << at["two enemies"];
  EXPECT_NEAR(at["ball"], 36.3, 0.02);
  EXPECT_NEAR(at["face"], at["ball taken"], 1e-6) << "the power mode starts in the frame of the touch";
  EXPECT_GE(enemies.size(), 2u);
  EXPECT_EQ(hidden, enemies) << "every enemy on the stage hides";
  EXPECT_EQ(faces.size(), enemies.size()) << "one face for each";
  EXPECT_LT(at["face taken"] - at["face"], 6.0) << "taken within the power mode";
  // 23 bombs and one face at x2, then 10 a lit bomb as the clear's bonus; Stage2 starts at x1.
  EXPECT_EQ(score, 23 * 20 + 200 + 23 * 10);
  EXPECT_EQ(multiplier, 1);

  // The same run stopped at the end of the power start's frame: each hidden enemy sits in its
  // face, at most one homing step (1.15 units a second) away from where the face was made.
  const auto dump = dir / "dump.json";
  out.clear();
  ASSERT_EQ(runKip("--headless --scene Stage1 --frames " + std::to_string(powerFrame + 1) + script + " --dump " +
                       dump.string() + " --data " + (dir / "again").string(),
                   out),
            0)
      << out;
  std::ifstream dumpIn(dump);
  const auto state = nlohmann::json::parse(dumpIn);
  std::map<int, nlohmann::json> byId;
  for (const auto& o : state["objects"]) byId[o["id"]] = o;
  std::set<int> seated;
  for (int id : hidden) {
    ASSERT_TRUE(byId.count(id)) << id;
    const auto& enemy = byId[id];
    ASSERT_TRUE(enemy.contains("parent")) << id;
    const int faceId = enemy["parent"];
    EXPECT_TRUE(faces.count(faceId)) << id << " sits in " << faceId;
    const auto& face = byId[faceId];
    EXPECT_EQ(face["tag"], "PwrFce");
    const double dx = double(enemy["pos"][0]) - double(face["pos"][0]);
    const double dy = double(enemy["pos"][1]) - double(face["pos"][1]);
    EXPECT_LE(std::hypot(dx, dy), 1.15 / 60 + 1e-3) << id;
    seated.insert(faceId);
  }
  EXPECT_EQ(seated, faces) << "no face is empty and none holds two";
}
