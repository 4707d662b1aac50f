// `kip --autoplay --autoplay-skill S` through the real executable: what it accepts, that skill 1
// is the plain autoplay byte for byte, that every skill plays the same game for the same seed, and
// that a lower skill really plays worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::Result;
using apptest::runKip;
using apptest::slurp;

// A run that hangs fails here instead of holding up the suite.
const std::string kKip = std::string("timeout 120 ") + KIP_BINARY;

std::string traceOf(const std::string& args, const std::filesystem::path& dir, const std::string& name) {
  const auto trace = dir / (name + ".jsonl");
  const Result r = runKip("--headless --autoplay " + args + " --trace " + trace.string() + " --data " + (dir / name).string(), kKip);
  EXPECT_EQ(r.status, 0) << args << " said: " << r.out;
  return slurp(trace);
}

TEST(AutoplaySkill, OnlyASkillAboveNothingUpToOneWithTheAutoplayIsTaken) {
  const auto dir = kiptest::freshDir("skill-args");
  const std::string data = " --data " + dir.string() + " --frames 2";
  const struct {
    std::string args;
    bool taken;
  } cases[] = {
      {"--autoplay --autoplay-skill 1", true},
      {"--autoplay --autoplay-skill 0.3", true},
      {"--autoplay --autoplay-skill 0.001", true},
      {"--autoplay --autoplay-skill 1e-3", true},
      {"--autoplay --autoplay-skill 0", false},
      {"--autoplay --autoplay-skill -0.5", false},
      {"--autoplay --autoplay-skill 1.01", false},
      {"--autoplay --autoplay-skill 2", false},
      {"--autoplay --autoplay-skill nan", false},
      {"--autoplay --autoplay-skill inf", false},
      {"--autoplay --autoplay-skill 0.5x", false},
      {"--autoplay --autoplay-skill ''", false},
      {"--autoplay --autoplay-skill 1e-400", false},
      {"--autoplay --autoplay-skill", false},
      // A skill is the autoplay's: alone, or with a replay, it plays nothing.
      {"--autoplay-skill 0.5", false},
  };
  for (const auto& c : cases) {
    const Result r = runKip("--headless " + c.args + data, kKip);
    if (c.taken) {
      EXPECT_EQ(r.status, 0) << c.args << " said: " << r.out;
      EXPECT_TRUE(r.out.empty()) << c.args << " said: " << r.out;
    } else {
      EXPECT_EQ(r.status, 2) << c.args;
      EXPECT_NE(r.out.find("--autoplay-skill"), std::string::npos) << c.args << " said: " << r.out;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << " said: " << r.out;
    }
  }
}

TEST(AutoplaySkill, SkillOneIsThePlainAutoplayAndEverySkillRepeatsItsGame) {
  const auto dir = kiptest::freshDir("skill-same");
  const std::string run = "--scene Stage2 --seed 3 --seconds 40";
  const std::string plain = traceOf(run, dir, "plain");
  ASSERT_NE(plain.find("\"ev\":\"destroy\""), std::string::npos) << "the autoplay took nothing";
  EXPECT_EQ(traceOf(run + " --autoplay-skill 1", dir, "one"), plain);
  const std::string novice = traceOf(run + " --autoplay-skill 0.3", dir, "novice");
  EXPECT_EQ(traceOf(run + " --autoplay-skill 0.3", dir, "novice-again"), novice);
  EXPECT_NE(novice, plain);
  EXPECT_NE(traceOf(run + " --autoplay-skill 0.6", dir, "learner"), novice);
  std::filesystem::remove_all(dir);
}

// A newcomer's game is input like any other: recorded, it replays to the same trace.
TEST(AutoplaySkill, ANewcomersRecordedGameReplaysFrameForFrame) {
  const auto dir = kiptest::freshDir("skill-replay");
  const auto rec = dir / "game.rec";
  const std::string played = traceOf("--scene Stage2 --seed 5 --seconds 30 --autoplay-skill 0.4 --record " + rec.string(), dir, "played");
  ASSERT_NE(slurp(rec).find(" press "), std::string::npos) << "the newcomer never dragged";
  const auto trace = dir / "replayed.jsonl";
  const Result r = runKip("--headless --replay " + rec.string() + " --trace " + trace.string() + " --data " + (dir / "replayed").string(), kKip);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(slurp(trace), played);
  std::filesystem::remove_all(dir);
}

// How a run went: bombs taken and lives lost on the stage it started in.
struct Outcome {
  int bombs = 0;
  int deaths = 0;
};

Outcome outcomeOf(const std::string& trace, const std::string& stage) {
  Outcome o;
  int lives = -1;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const auto e = nlohmann::json::parse(line);
    if (e["ev"] == "scene" && e["name"] != stage) break;
    if (e["ev"] == "destroy" && (e["tag"] == "Bomb" || e["tag"] == "CurrentFreBmb")) ++o.bombs;
    if (e["ev"] == "flag" && e["name"] == "AppManager.lfeCnt") {
      const int now = e["value"];
      if (lives > now) o.deaths += lives - now;
      lives = now;
    }
  }
  return o;
}

TEST(AutoplaySkill, ANewcomerTakesFewerBombsAndLosesMoreLivesThanTheSeasonedPlayer) {
  const auto dir = kiptest::freshDir("skill-worse");
  // The same minute of three stages with enemies of every kind, for the seasoned autoplay and a
  // newcomer; the newcomer's draws differ from seed to seed, so several are summed.
  Outcome seasoned, newcomer;
  for (const char* stage : {"Stage2", "Stage6", "Stage8"})
    for (int seed = 1; seed <= 2; ++seed) {
      const std::string run = std::string("--scene ") + stage + " --seed " + std::to_string(seed) + " --seconds 60";
      const std::string name = std::string(stage) + "-" + std::to_string(seed);
      const Outcome s = outcomeOf(traceOf(run, dir, name + "-seasoned"), stage);
      const Outcome n = outcomeOf(traceOf(run + " --autoplay-skill 0.3", dir, name + "-newcomer"), stage);
      seasoned.bombs += s.bombs;
      seasoned.deaths += s.deaths;
      newcomer.bombs += n.bombs;
      newcomer.deaths += n.deaths;
    }
  EXPECT_GT(seasoned.bombs, 0);
  EXPECT_LT(newcomer.bombs * 4, seasoned.bombs * 3) << "a newcomer takes at most three quarters as many bombs";
  EXPECT_GT(newcomer.deaths, seasoned.deaths);
  std::filesystem::remove_all(dir);
}

}  // namespace
