// `kip --autoplay` headless on the shipped stages: for each of five seeds the autoplay clears the
// stage, as the trace shows, within a stated game time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::runKip;

// Game seconds a stage may take. The autoplay's clears of Stage1 and Stage2 over fifteen seeds
// each took from 42 to 122 s, those of Stages 3 to 7 at most 94 s, those of Stage8, the most
// crowded, from 45 to 107 s; the bound leaves room for the stages' enemies to have a better day.
constexpr double kClearWithin = 150.0;

struct StageSeed {
  const char* stage;
  int seed;
};
void PrintTo(const StageSeed& c, std::ostream* os) { *os << c.stage << "_seed" << c.seed; }

class AutoplayClears : public ::testing::TestWithParam<StageSeed> {};

TEST_P(AutoplayClears, TheStageWithinTheStatedGameTime) {
  const StageSeed& c = GetParam();
  const std::string name = std::string(c.stage) + "-" + std::to_string(c.seed);
  const auto dir = kiptest::freshDir("autoplay-" + name);
  const auto trace = dir / "trace.jsonl";
  const auto r = runKip(std::string("--headless --autoplay --scene ") + c.stage + " --seed " + std::to_string(c.seed) +
                        " --seconds " + std::to_string(kClearWithin) + " --trace " + trace.string() + " --data " +
                        (dir / "data").string());
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream lines(apptest::slurp(trace));
  double clearedAt = -1;
  int lives = -1;
  for (std::string line; std::getline(lines, line) && clearedAt < 0;) {
    const auto e = nlohmann::json::parse(line);
    if (e["ev"] == "scene") {
      ASSERT_EQ(e["name"], c.stage) << "left the stage uncleared at " << e["t"];
    }
    if (e["ev"] == "flag" && e["name"] == "AppManager.lfeCnt") lives = e["value"];
    if (e["ev"] == "flag" && e["name"] == "AppManager.StgClr" && e["value"] == true) clearedAt = e["t"];
  }
  ASSERT_GE(clearedAt, 0) << c.stage << " not cleared in " << kClearWithin << " s of game time";
  EXPECT_LE(clearedAt, kClearWithin);
  EXPECT_GT(lives, 0);
  std::filesystem::remove_all(dir);
}

std::vector<StageSeed> everyStageAndSeed() {
  static const char* const stages[] = {"Stage1", "Stage2", "Stage3", "Stage4", "Stage5", "Stage6", "Stage7", "Stage8"};
  std::vector<StageSeed> cases;
  for (const char* stage : stages)
    for (int seed = 1; seed <= 5; ++seed) cases.push_back({stage, seed});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stages, AutoplayClears, ::testing::ValuesIn(everyStageAndSeed()),
                         [](const ::testing::TestParamInfo<StageSeed>& param) {
                           return std::string(param.param.stage) + "Seed" + std::to_string(param.param.seed);
                         });

}  // namespace
