// The title's attract mode, run headless as a player would meet it: the title left alone for 20 s
// plays a stage by itself through the autoplay, a touch brings the title back, and left alone it
// comes back after its stages; the stored best score and the leaderboard file stay as they were.
// Any press, touch or key before 20 s keeps the title where it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/prefs/Preferences.h"
#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::runKip;
using apptest::slurp;
using nlohmann::json;

// A stored best below what the autoplay scores, so that any write of the demo's score shows.
constexpr int kStoredBest = 10;

std::vector<json> readTrace(const std::filesystem::path& p) {
  std::vector<json> events;
  std::istringstream lines(slurp(p));
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  return events;
}

// A data folder as a player's would be: the boards opened by an earlier run, a best score stored.
// The runs start as a player's does, on the splash, which signs the player in: a score posted
// would reach the board's file.
struct PlayerData {
  std::filesystem::path dir;
  std::string board;  // the leaderboard file's bytes before the run

  explicit PlayerData(const std::filesystem::path& root) : dir(root / "data") {
    const auto r = runKip("--headless --scene Tite --seconds 1 --data " + dir.string());
    EXPECT_EQ(r.status, 0) << r.out;
    kip::Preferences::open(dir).setInt("TopScore", kStoredBest);
    board = slurp(dir / "leaderboards.sqlite");
    EXPECT_FALSE(board.empty());
  }

  // Nothing of the attract mode reached the stored best, the boards or the best text.
  void expectUntouched(const std::vector<json>& trace) const {
    for (const json& e : trace) {
      EXPECT_NE(e["ev"], "post") << e.dump();
      EXPECT_FALSE(e["ev"] == "pref" && e["key"] == "TopScore") << e.dump();
      EXPECT_FALSE(e["ev"] == "advert" && e["what"] == "shown") << e.dump();
      if (e["ev"] == "text" && e["name"] == "BestText") { EXPECT_EQ(e["text"], "000010") << e.dump(); }
    }
    EXPECT_EQ(kip::Preferences::open(dir).getInt("TopScore", -1), kStoredBest);
    EXPECT_TRUE(slurp(dir / "leaderboards.sqlite") == board) << "the leaderboard file changed";
  }
};

struct Story {
  std::vector<std::pair<long long, std::string>> scenes;  // frame, name
  int bombsInAttract = 0;
  bool clearedInAttract = false;
};

Story tell(const std::vector<json>& trace) {
  Story s;
  bool attract = false;
  for (const json& e : trace) {
    if (e["ev"] == "scene") s.scenes.emplace_back(e["f"].get<long long>(), e["name"].get<std::string>());
    if (e["ev"] == "flag" && e["name"] == "AttrctMde.onAttrct") attract = e["value"].get<bool>();
    if (!attract) continue;
    if (e["ev"] == "destroy" && (e["tag"] == "CurrentFreBmb" || e["tag"] == "Bomb")) ++s.bombsInAttract;
    if (e["ev"] == "flag" && e["name"] == "AppManager.StgClr" && e["value"] == true) s.clearedInAttract = true;
  }
  return s;
}

bool isStage(const std::string& scene) { return scene.rfind("Stage", 0) == 0; }

struct Leaving {
  const char* name;
  const char* script;  // the player's input at 45 s
};
void PrintTo(const Leaving& c, std::ostream* os) { *os << c.name; }

class AttractModeLeaves : public ::testing::TestWithParam<Leaving> {};

// The back key also stops a stage's clock in the frame it leaves by: the title must not open
// frozen.
TEST_P(AttractModeLeaves, AtThePlayersFirstInputAndTheTitleComesBackAsItWas) {
  const Leaving& c = GetParam();
  const auto root = kiptest::freshDir(std::string("attract-leave-") + c.name);
  const PlayerData data(root);
  std::ofstream(root / "back.input") << c.script;
  const auto r = runKip("--headless --seconds 47 --input " + (root / "back.input").string() +
                        " --trace " + (root / "t.jsonl").string() + " --dump " + (root / "dump.json").string() +
                        " --data " + data.dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto trace = readTrace(root / "t.jsonl");
  const Story s = tell(trace);
  // 60 frames a second: the stage 20 s after the title, the title again in the frame of the input.
  ASSERT_EQ(s.scenes.size(), 4u);
  EXPECT_EQ(s.scenes[1].second, "Tite");
  EXPECT_TRUE(isStage(s.scenes[2].second)) << s.scenes[2].second;
  EXPECT_NEAR(s.scenes[2].first - s.scenes[1].first, 20 * 60, 1);
  EXPECT_EQ(s.scenes[3].second, "Tite");
  EXPECT_NEAR(s.scenes[3].first, 45 * 60, 1);
  EXPECT_GE(s.bombsInAttract, 1) << "the autoplay took no bomb";
  data.expectUntouched(trace);
  double timeScale = 1;
  for (const json& e : trace)
    if (e["ev"] == "timescale") timeScale = e["value"];
  EXPECT_EQ(timeScale, 1.0);
  // Back on the title, the last real game's score (none here) shows again, not the demo's.
  const json dump = json::parse(slurp(root / "dump.json"));
  EXPECT_EQ(dump["flags"]["AttrctMde.onAttrct"], false);
  EXPECT_EQ(dump["flags"]["UI_TextManager.presScre"], 0);
  std::string lastText = "(none)";
  for (const json& o : dump["objects"])
    if (o["name"] == "LastText") lastText = o["text"];
  EXPECT_EQ(lastText, "000000");
  std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Inputs, AttractModeLeaves,
                         ::testing::Values(Leaving{"Touch", "45 touch-begin 700 300\n45.1 touch-end 700 300\n"},
                                           Leaving{"Press", "45 press 700 300\n45.1 release 700 300\n"},
                                           Leaving{"BackKey", "45 key-down Escape\n46 key-up Escape\n"}),
                         [](const ::testing::TestParamInfo<Leaving>& p) { return std::string(p.param.name); });

TEST(AttractMode, ComesBackByItselfAfterItsStagesWithoutKeepingTheirScore) {
  const auto root = kiptest::freshDir("attract-alone");
  const PlayerData data(root);
  // The default seed plays Stage6, whose autoplay clear takes about 95 s, and Stage7, and is back
  // on the title at about 159 s, 20 s before its next demo.
  const auto r = runKip("--headless --seconds 170 --trace " + (root / "t.jsonl").string() + " --data " +
                        data.dir.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto trace = readTrace(root / "t.jsonl");
  const Story s = tell(trace);
  // Splash, title, a stage cleared, the next one cleared too, and its clear ends the demo.
  std::vector<std::string> names;
  for (const auto& [frame, name] : s.scenes) names.push_back(name);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_TRUE(isStage(names[2]) && isStage(names[3])) << names[2] << " " << names[3];
  EXPECT_EQ(names[4], "Tite");
  EXPECT_TRUE(s.clearedInAttract);
  data.expectUntouched(trace);
  std::filesystem::remove_all(root);
}

struct EarlyInput {
  const char* name;
  const char* script;  // something at 10 s and at 25 s: never 20 s alone before the run's end
};
void PrintTo(const EarlyInput& c, std::ostream* os) { *os << c.name; }

class AttractModeWaits : public ::testing::TestWithParam<EarlyInput> {};

TEST_P(AttractModeWaits, WhileThePlayerIsThere) {
  const EarlyInput& c = GetParam();
  const auto root = kiptest::freshDir(std::string("attract-wait-") + c.name);
  std::ofstream(root / "in.input") << c.script;
  const auto r = runKip("--headless --scene Tite --seconds 44 --input " + (root / "in.input").string() + " --trace " +
                        (root / "t.jsonl").string() + " --data " + (root / "data").string());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const json& e : readTrace(root / "t.jsonl")) {
    if (e["ev"] == "scene") { EXPECT_EQ(e["name"], "Tite") << e.dump(); }
    EXPECT_FALSE(e["ev"] == "flag" && e["name"] == "AttrctMde.onAttrct") << e.dump();
  }
  std::filesystem::remove_all(root);
}

// Away from the title's buttons, so that none of them takes the game elsewhere.
INSTANTIATE_TEST_SUITE_P(Inputs, AttractModeWaits,
                         ::testing::Values(EarlyInput{"Press", "10 press 1700 150\n10.1 release 1700 150\n"
                                                               "25 press 1700 150\n25.1 release 1700 150\n"},
                                           EarlyInput{"Touch", "10 touch-begin 1700 150\n10.1 touch-end 1700 150\n"
                                                               "25 touch-begin 1700 150\n25.1 touch-end 1700 150\n"},
                                           EarlyInput{"Key", "10 key-down x\n10.1 key-up x\n25 key-down x\n25.1 key-up x\n"},
                                           EarlyInput{"HeldButton", "10 press 1700 150\n40 release 1700 150\n"}),
                         [](const ::testing::TestParamInfo<EarlyInput>& p) { return std::string(p.param.name); });

}  // namespace
