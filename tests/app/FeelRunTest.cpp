// The sound and motion settings and the game-feel effects through the real `kip` executable: the
// settings pressed on the title are kept in the --data store for the next run, and the effects
// change nothing of a game (its trace is the same with motion reduced, but for the switch's
// own label).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "game/effects/Motion.h"
#include "platform/prefs/Preferences.h"
#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::Result;
using apptest::runKip;
using apptest::slurp;

std::vector<nlohmann::json> traceEvents(const std::filesystem::path& file, const std::string& ev) {
  std::vector<nlohmann::json> found;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    if (j["ev"] == ev) found.push_back(j);
  }
  return found;
}

const nlohmann::json* componentFields(const nlohmann::json& dump, const std::string& type) {
  for (const auto& o : dump["objects"])
    if (o.contains("components"))
      for (const auto& c : o["components"])
        if (c["type"] == type) return &c["fields"];
  return nullptr;
}

TEST(FeelRun, TitleSettingsAreKeptInTheDataFolderForTheNextRun) {
  const auto dir = kiptest::freshDir("settings");
  const auto input = dir / "settings.input";
  std::ofstream(input) << "0.5 click TitleMusicDown\n0.6 click TitleMusicDown\n0.7 click TitleEffectsDown\n"
                          "0.8 click TitleMotionBtn\n";
  const auto trace = dir / "first.jsonl";
  Result r = runKip("--scene Tite --headless --seconds 1.5 --input " + input.string() + " --trace " + trace.string() +
                    " --data " + (dir / "data").string());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::pair<std::string, int>> written;
  for (const auto& e : traceEvents(trace, "pref")) written.emplace_back(e["key"], e["value"]);
  const std::vector<std::pair<std::string, int>> expected = {
      {"MusicVolume", 9}, {"MusicVolume", 8}, {"EffectsVolume", 9}, {"ReduceMotion", 1}};
  EXPECT_EQ(written, expected);

  const auto dump = dir / "second.json";
  r = runKip("--scene Stage1 --headless --frames 3 --dump " + dump.string() + " --data " + (dir / "data").string());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto doc = nlohmann::json::parse(slurp(dump));
  const nlohmann::json* settings = componentFields(doc, "VolCtrl");
  ASSERT_NE(settings, nullptr) << "the pause dialog has the settings";
  EXPECT_EQ((*settings)["musVol"], 8);
  EXPECT_EQ((*settings)["sfxVol"], 9);
  EXPECT_EQ((*settings)["rdcMtn"], true);
  for (const auto& o : doc["objects"]) {
    if (o["name"] == "PauseMusicValue") {
      EXPECT_EQ(o["text"], "8");
    }
    if (o["name"] == "PauseMotionBtnLabel") {
      EXPECT_EQ(o["text"], "MOTION: REDUCED");
    }
  }
}

// Every effect runs in the shipped scripts (deaths, bombs, landings, the score); with motion
// reduced none does, and the game must not be able to tell.
TEST(FeelRun, ReducedMotionLeavesEveryTraceOfAGameAsItWas) {
  struct Case {
    const char* scene;
    const char* script;
  };
  for (const Case c : {Case{"Stage1", "stage1-pickups.input"}, Case{"Stage1", "stage1-death.input"},
                       Case{"Stage3", "stage3-all-bombs.input"}}) {
    SCOPED_TRACE(c.script);
    const auto dir = kiptest::freshDir(std::string("motion-") + c.script);
    std::string traces[2];
    for (int reduced = 0; reduced < 2; ++reduced) {
      const auto data = dir / ("data" + std::to_string(reduced));
      {
        auto prefs = kip::Preferences::open(data);
        prefs.setInt(motion::kReduceMotionKey, reduced);
      }
      const auto trace = dir / ("trace" + std::to_string(reduced) + ".jsonl");
      const Result r = runKip(std::string("--scene ") + c.scene + " --headless --seconds 30 --seed 7 --input " +
                              KIP_SOURCE_DIR + "/assets/scripts/" + c.script + " --trace " + trace.string() +
                              " --data " + data.string());
      ASSERT_EQ(r.status, 0) << r.out;
      // The switch's own label says which way it is; nothing else may differ.
      std::istringstream in(slurp(trace));
      for (std::string line; std::getline(in, line);)
        if (line.find("\"PauseMotionBtnLabel\"") == std::string::npos) traces[reduced] += line + "\n";
    }
    EXPECT_GT(traces[0].size(), 10000u);
    EXPECT_EQ(traces[0], traces[1]);
  }
}

}  // namespace
