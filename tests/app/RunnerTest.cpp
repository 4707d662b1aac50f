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

#include "platform/render/Image.h"
#include "platform/render/PngFile.h"
#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::Result;
using apptest::runKip;
using apptest::slurp;

// Runs kip twice with `args`, each run with a trace and a data folder of its own in `dir`.
void runTwice(const std::string& args, const std::filesystem::path& dir, std::string (&traces)[2]) {
  for (int i = 0; i < 2; ++i) {
    const auto trace = dir / ("trace" + std::to_string(i) + ".jsonl");
    const Result r = runKip(args + " --trace " + trace.string() + " --data " + (dir / ("d" + std::to_string(i))).string());
    ASSERT_EQ(r.status, 0) << r.out;
    traces[i] = slurp(trace);
  }
}

}  // namespace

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
  runTwice("--headless --scene Sandbox --seconds 6 --seed 7 --input " + (dir / "drag.input").string(), dir, traces);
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

// The screenshot is the frame as drawn: 1920x1080, the world at 100 pixels a unit around the
// centre, y up. The Sandbox's sky, its floor and the grass on its right ledge each sit at a pixel
// worked out from the scene and the sprites' own palettes.
TEST(Runner, HeadlessScreenshotIsThePngOfTheFrame) {
  const auto dir = kiptest::freshDir("shot");
  const auto png = dir / "shot.png";
  const Result r = runKip("--headless --scene Sandbox --seconds 2 --screenshot " + png.string() + " --at 1 --data " +
                       dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  kip::PixelImage shot;
  std::string error;
  ASSERT_TRUE(kip::loadPng(png, shot, &error)) << error;
  EXPECT_EQ(shot.width, 1920);
  EXPECT_EQ(shot.height, 1080);
  const struct {
    const char* what;
    int x, y;  // pixel, y down
    kip::Rgba8 colour;
  } pixels[] = {
      // The scene's background, where nothing stands: world (7.4, 3.4) and (-8.6, 2.4).
      {"sky", 1700, 200, {0x14, 0x1a, 0x33, 0xff}},
      {"sky on the left", 100, 300, {0x14, 0x1a, 0x33, 0xff}},
      // The floor is one unit high around y = -5.2: its top edge at pixel row 1010, then rows
      // of four pixels each; the sixth row is the wall's body colour.
      {"floor", 960, 1030, {0x1f, 0x25, 0x46, 0xff}},
      // The right ledge, 0.3 high around (4, 0.5): from row 475, rows of 3.33 pixels; the
      // second row is the bright grass.
      {"grass on the right ledge", 1360, 480, {0xc6, 0xf5, 0x7a, 0xff}},
  };
  for (const auto& p : pixels) {
    const kip::Rgba8 got = shot.at(p.x, p.y);
    EXPECT_EQ(got, p.colour) << p.what << " at " << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g) << " "
                             << int(got.b) << " " << int(got.a);
  }
}

namespace {

// What a scripted stage run did, read from its trace.
struct StageRun {
  Result run;
  int bombsTaken = 0, litTaken = 0, roundsCleared = 0;
  double clearedAt = -1, nextAt = -1;
  long long score = 0, scoreAtNext = -1;
  std::vector<std::string> bonusTexts;
};

// Plays `stage` headless for 19 s with assets/scripts/stageN-all-bombs.input; `next` is the stage
// its clear should load.
StageRun runStageScript(const std::string& stage, const std::string& next) {
  const auto dir = kiptest::freshDir(stage);
  const auto trace = dir / "trace.jsonl";
  StageRun s;
  s.run = runKip("--headless --scene " + stage + " --seconds 19 --input " KIP_SOURCE_DIR "/assets/scripts/stage" +
                 stage.substr(5) + "-all-bombs.input --trace " + trace.string() + " --data " + dir.string());
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    const std::string ev = j["ev"];
    if (ev == "destroy" && (j["tag"] == "Bomb" || j["tag"] == "CurrentFreBmb")) {
      ++s.bombsTaken;
      s.litTaken += j["tag"] == "CurrentFreBmb";
    }
    if (ev == "flag" && j["name"] == "UI_TextManager.presScre") s.score = j["value"];
    if (ev == "flag" && j["name"] == "AppManager.clrRnds") s.roundsCleared = j["value"];
    if (ev == "flag" && j["name"] == "AppManager.StgClr" && j["value"] == true) s.clearedAt = j["t"];
    if (ev == "scene" && j["name"] == next) {
      s.nextAt = j["t"];
      s.scoreAtNext = s.score;
    }
    if (ev == "text" && j["name"].get<std::string>().rfind("Bonus", 0) == 0) s.bonusTexts.push_back(j["text"]);
  }
  return s;
}

}  // namespace

// The scripted run a level designer uses to check Stage1: every bomb taken in its lit order, the
// clear with the lit-bomb bonus, and the next stage.
TEST(Runner, ScriptedStage1TakesEveryBombAndReachesStage2) {
  const StageRun s = runStageScript("Stage1", "Stage2");
  ASSERT_EQ(s.run.status, 0) << s.run.out;
  EXPECT_EQ(s.bombsTaken, 23);
  EXPECT_EQ(s.litTaken, 23);  // taken in order, each one was the lit one
  ASSERT_GT(s.clearedAt, 0);
  EXPECT_NEAR(s.nextAt - s.clearedAt, 8.0, 1e-3);  // with the bonus dialog
  EXPECT_EQ(s.bonusTexts, (std::vector<std::string>{"23 lit bombs × 10 = 230", "+230", "added to your score"}));
}

// ---------------------------------------------------------------- the designed stages

struct StageScriptCase {
  const char* stage;
  const char* next;
  int bombs;
};

class ScriptedStage : public ::testing::TestWithParam<StageScriptCase> {};

// Each stage's script takes every bomb in its lit order; the stage clears with the bonus and the
// next one loads 8 s later. Stage8 ends the round: Stage1 follows in round 2, the score carried.
TEST_P(ScriptedStage, TakesEveryBombInLitOrderAndLoadsTheNextStage) {
  const StageScriptCase c = GetParam();
  const StageRun s = runStageScript(c.stage, c.next);
  ASSERT_EQ(s.run.status, 0) << s.run.out;
  EXPECT_EQ(s.bombsTaken, c.bombs);
  EXPECT_EQ(s.litTaken, c.bombs) << "taken in order, each one was the lit one";
  ASSERT_GT(s.clearedAt, 0);
  EXPECT_NEAR(s.nextAt - s.clearedAt, 8.0, 1e-3) << "with the lit-bomb bonus";
  // 10 points a bomb at x1 and the bonus of 10 a lit bomb; the next stage does not start it over.
  EXPECT_EQ(s.scoreAtNext, 20 * c.bombs);
  EXPECT_EQ(s.score, 20 * c.bombs);
  EXPECT_EQ(s.roundsCleared, std::string(c.stage) == "Stage8" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, ScriptedStage,
                         ::testing::Values(StageScriptCase{"Stage3", "Stage4", 22}, StageScriptCase{"Stage4", "Stage5", 23},
                                           StageScriptCase{"Stage5", "Stage6", 24}, StageScriptCase{"Stage6", "Stage7", 22},
                                           StageScriptCase{"Stage7", "Stage8", 22}, StageScriptCase{"Stage8", "Stage1", 22}),
                         [](const ::testing::TestParamInfo<StageScriptCase>& i) { return std::string(i.param.stage); });

TEST(Runner, CheckStageReportsAndSetsTheExitStatus) {
  const Result good = runKip("--check-stage Stage7");
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(good.out, "Stage7: no problem found (22 bombs in order, next stage Stage8)\n");

  const auto dir = kiptest::freshDir("check");
  auto scene = nlohmann::json::parse(slurp(KIP_SOURCE_DIR "/assets/scenes/Stage4.json"));
  for (auto& o : scene["objects"])
    if (o["name"] == "Bomb10") o["position"] = {0, -5.5, 5};
  std::ofstream(dir / "Stage4-copy.json") << scene.dump(1);
  const Result bad = runKip("--check-stage " + (dir / "Stage4-copy.json").string());
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "Stage4: Bomb10 at (0.00, -5.50) is out of the arena (x -9.60..9.60, y -4.90..5.40)\n");

  const Result missing = runKip("--check-stage Stage99");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "kip: assets/scenes/Stage99.json: no such scene\n");
}

// The path follower writes its path every physics step: into --log when asked, never onto the
// terminal otherwise.
TEST(Runner, DebugLogGoesToTheLogFileOnlyWhenAskedFor) {
  const auto dir = kiptest::freshDir("log");
  const auto log = dir / "debug.log";
  // With seed 2, Stage8's list brings a path follower about 11 s after the start.
  const Result quiet = runKip("--headless --scene Stage8 --seed 2 --seconds 16 --data " + dir.string());
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out.find("Path("), std::string::npos);
  const Result logged =
      runKip("--headless --scene Stage8 --seed 2 --seconds 16 --log " + log.string() + " --data " + dir.string());
  ASSERT_EQ(logged.status, 0) << logged.out;
  EXPECT_EQ(logged.out.find("Path("), std::string::npos);
  std::istringstream lines(slurp(log));
  int paths = 0;
  for (std::string line; std::getline(lines, line);) paths += line.rfind("Path(", 0) == 0;
  EXPECT_GT(paths, 50);
}

// Stage8 brings every enemy kind, paths and all: the same seed still gives the same trace.
TEST(Runner, StageWithEveryEnemyKindGivesTheSameTraceTwice) {
  const auto dir = kiptest::freshDir("enemies");
  // The autoplay keeps Kip alive to meet them all; with seed 2 the list draws the path follower.
  std::string traces[2];
  runTwice("--headless --scene Stage8 --seconds 40 --seed 2 --autoplay", dir, traces);
  EXPECT_EQ(traces[0], traces[1]);
  for (const char* kind : {"Prf_EnmyHomer", "Prf_EnmyWalker", "Prf_EnmyBouncer", "Prf_EnmySeeker"})
    EXPECT_NE(traces[0].find(std::string("\"template\":\"") + kind + "\""), std::string::npos) << kind;
  EXPECT_NE(traces[0].find("\"text\":\"Path("), std::string::npos);
}

TEST(Runner, PlainStartOpensTheSplashAndTheScriptedGameGoesRoundToTheTitle) {
  const auto dir = kiptest::freshDir("round");
  const auto trace = dir / "trace.jsonl";
  const Result r = runKip("--headless --seconds 33 --input " KIP_SOURCE_DIR "/assets/scripts/full-game.input --trace " +
                          trace.string() + " --data " + dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> scenes;
  std::vector<double> timescales;
  std::vector<int> lives;
  std::vector<double> deathHeights;
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["ev"] == "scene") scenes.push_back(j["name"]);
    if (j["ev"] == "timescale") timescales.push_back(j["value"]);
    if (j["ev"] == "flag" && j["name"] == "AppManager.lfeCnt") lives.push_back(j["value"]);
    if (j["ev"] == "create" && j["template"] == "Kip_Deth") deathHeights.push_back(j["pos"][1]);
  }
  EXPECT_EQ(scenes, (std::vector<std::string>{"Splash", "Tite", "Stage1", "Tite"}));
  // Pause button twice, leave question and "no", focus lost and resumed, leave question and "yes".
  EXPECT_EQ(timescales, (std::vector<double>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(lives, (std::vector<int>{4, 3}));
  // Kip rests on the floor at -4.6: it met the enemy in flight, well above it.
  ASSERT_EQ(deathHeights.size(), 1u);
  EXPECT_GT(deathHeights[0], -4.0);
}
