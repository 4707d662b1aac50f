// The headless runner, driven through the real `kip` executable.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

using kiptest::Result;
using kiptest::runKip;
using kiptest::slurp;

TEST(Runner, HelpAndVersionEndNormally) {
  EXPECT_EQ(runKip("--help").status, 0);
  const Result v = runKip("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("kip "), std::string::npos);
}

TEST(Runner, BadCommandLinesAndFilesExitWithStatusTwoAndOneLine) {
  const auto dir = kiptest::freshDir("bad");
  std::ofstream(dir / "bad.input") << "0.5 press 10 20\n1.0 jump 1 2\n";
  const struct {
    std::string args;
    std::string mentions;
  } cases[] = {
      {"--frobnicate", "--frobnicate"},
      {"--dt -1 --headless", "--dt"},
      {"--frames 10 --seconds 2 --headless", "--frames"},
      {"--screenshot x.png --headless", "--at"},
      {"--headless --scene NoSuchScene", "NoSuchScene"},
      {"--headless --scene Sandbox --input " + (dir / "bad.input").string(), "bad.input:2"},
      {"--headless --scene Sandbox --input " + (dir / "missing.input").string(), "missing.input"},
  };
  for (const auto& c : cases) {
    const Result r = runKip(c.args + " --data " + dir.string());
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.mentions), std::string::npos) << c.args << " said: " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << " said: " << r.out;
  }
}

TEST(Runner, ScenesWhoseBodiesOverflowWhenScaledOrNestedExitWithStatusTwoAndOneLine) {
  // A copy of the game beside its own assets folder, so that it can be given broken scenes.
  const auto dir = kiptest::freshDir("overflow");
  std::filesystem::copy_file(KIP_BINARY, dir / "kip");
  std::filesystem::copy(std::filesystem::path(KIP_SOURCE_DIR) / "assets", dir / "assets",
                        std::filesystem::copy_options::recursive);
  std::ofstream(dir / "assets/scenes/Overflowing.json")
      << R"({"objects": [{"name": "Huge", "scale": [1e30, 1e30], "children": [)"
      << R"({"name": "Crate", "scale": [1e20, 1], "body": {"type": "static"}, "colliders": [{"shape": "box"}]}]}]})";
  std::ofstream(dir / "assets/scenes/NestedFar.json")
      << R"({"objects": [{"name": "Far", "position": [3e38, 0], "children": [)"
      << R"({"name": "Farther", "position": [3e38, 0], "body": {}, "colliders": [{"shape": "circle"}]}]}]})";
  for (const char* scene : {"Overflowing", "NestedFar"}) {
    const Result r = runKip(std::string("--headless --frames 5 --scene ") + scene + " --data " + (dir / "data").string(),
                            (dir / "kip").string());
    EXPECT_EQ(r.status, 2) << scene << " said: " << r.out;
    EXPECT_NE(r.out.find(std::string("assets/scenes/") + scene + ".json: object"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << scene << " said: " << r.out;
  }
}

TEST(Runner, SameSceneSeedAndInputGiveTheSameTraceByteForByte) {
  const auto dir = kiptest::freshDir("det");
  std::ofstream(dir / "drag.input") << "# a drag and a tap\n0.5 press 900 300\n0.6 move 950 500\n0.7 release 1000 700\n"
                                       "1.0 touch-begin 400 400\n1.1 touch-end 420 600\n";
  std::string traces[2];
  for (int i = 0; i < 2; ++i) {
    const auto trace = dir / ("trace" + std::to_string(i) + ".jsonl");
    const Result r = runKip("--headless --scene Sandbox --seconds 6 --seed 7 --input " + (dir / "drag.input").string() +
                         " --trace " + trace.string() + " --data " + (dir / ("d" + std::to_string(i))).string());
    ASSERT_EQ(r.status, 0) << r.out;
    traces[i] = slurp(trace);
  }
  EXPECT_FALSE(traces[0].empty());
  EXPECT_EQ(traces[0], traces[1]);
  // The demo made and removed crates, and the falling body touched something.
  EXPECT_NE(traces[0].find("\"ev\":\"create\""), std::string::npos);
  EXPECT_NE(traces[0].find("\"ev\":\"destroy\""), std::string::npos);
  EXPECT_NE(traces[0].find("\"ev\":\"contact\""), std::string::npos);
  // Every line is an object that starts with f, t and ev.
  std::istringstream lines(traces[0]);
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::ordered_json::parse(line);
    ASSERT_TRUE(j.is_object());
    auto it = j.begin();
    EXPECT_EQ(it.key(), "f");
    EXPECT_EQ((++it).key(), "t");
    EXPECT_EQ((++it).key(), "ev");
  }
}

TEST(Runner, DumpListsObjectsWithComponentsAndEveryFlag) {
  const auto dir = kiptest::freshDir("dump");
  const Result r = runKip("--headless --scene Sandbox --frames 30 --dump " + (dir / "dump.json").string() + " --data " +
                       dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto doc = nlohmann::json::parse(slurp(dir / "dump.json"));
  EXPECT_TRUE(doc["flags"].contains("AppManager.inPly"));
  EXPECT_TRUE(doc["flags"].contains("PlyrCtrl.currentSwipe"));
  bool sawDemo = false;
  for (const auto& o : doc["objects"]) {
    EXPECT_TRUE(o.contains("id") && o.contains("name") && o.contains("pos"));
    if (o["name"] == "Demo") {
      sawDemo = true;
      EXPECT_EQ(o["components"][0]["type"], "SbxDemo");
      EXPECT_EQ(o["components"][0]["fields"]["crate"], "Prf_SbxCrate");
      EXPECT_TRUE(o["components"][0]["fields"]["spinner"].is_number());
    }
    if (o["name"] == "Faller") {
      EXPECT_TRUE(o.contains("velocity"));
    }
  }
  EXPECT_TRUE(sawDemo);
}

TEST(Runner, HeadlessScreenshotIsAPng) {
  const auto dir = kiptest::freshDir("shot");
  const auto png = dir / "shot.png";
  const Result r = runKip("--headless --scene Sandbox --seconds 2 --screenshot " + png.string() + " --at 1 --data " +
                       dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string bytes = slurp(png);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

// The scripted run a level designer uses to check Stage1: every bomb taken in its lit order, the
// clear with the lit-bomb bonus, and the next stage.
TEST(Runner, ScriptedStage1TakesEveryBombAndReachesStage2) {
  const auto dir = kiptest::freshDir("stage1");
  const auto trace = dir / "trace.jsonl";
  const Result r = runKip("--headless --scene Stage1 --seconds 19 --input " KIP_SOURCE_DIR
                          "/assets/scripts/stage1-all-bombs.input --trace " +
                          trace.string() + " --data " + dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  int bombsTaken = 0, litTaken = 0;
  double clearedAt = -1, stage2At = -1;
  std::vector<std::string> bonusTexts;
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    const std::string ev = j["ev"];
    if (ev == "destroy" && (j["tag"] == "Bomb" || j["tag"] == "CurrentFreBmb")) {
      ++bombsTaken;
      litTaken += j["tag"] == "CurrentFreBmb";
    }
    if (ev == "flag" && j["name"] == "AppManager.StgClr" && j["value"] == true) clearedAt = j["t"];
    if (ev == "scene" && j["name"] == "Stage2") stage2At = j["t"];
    if (ev == "text" && j["name"].get<std::string>().rfind("Bonus", 0) == 0) bonusTexts.push_back(j["text"]);
  }
  EXPECT_EQ(bombsTaken, 23);
  EXPECT_EQ(litTaken, 23);  // taken in order, each one was the lit one
  ASSERT_GT(clearedAt, 0);
  EXPECT_NEAR(stage2At - clearedAt, 8.0, 1e-3);  // with the bonus dialog
  EXPECT_EQ(bonusTexts, (std::vector<std::string>{"23 Fire Bombs", "23", "= 230 pts"}));
}
