// Vibration through the real runner, on a device that can vibrate (--can-vibrate, whose motor
// keeps what it was asked): a death and a power ball taken each ask for one short buzz and
// nothing else in a game does, the title's attract mode never buzzes, the title's switch turns it
// off and the choice is kept in the data folder for the next run, and a device that cannot
// vibrate has no switch at all. A buzz is felt, never seen: a game's trace is the same with a
// motor or without.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/CommandLine.h"
#include "app/Runner.h"
#include "game/Game.h"
#include "game/effects/Vibration.h"
#include "platform/engine/Engine.h"
#include "platform/haptics/Haptics.h"
#include "platform/prefs/Preferences.h"
#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::slurp;
using nlohmann::json;

struct Played {
  int status = -1;
  bool motor = false;      // the run had a motor that can vibrate
  std::vector<int> buzzes;  // what it was asked, in order
  std::vector<json> trace;
  json dump;
};

// One run of the game in this process, as `kip ARGS --trace ... --dump ...` would run it; every
// flag back at its process-start value first, as in a fresh process.
Played play(const std::string& args, const std::filesystem::path& dir, const std::string& name) {
  const auto trace = dir / (name + ".jsonl");
  const auto dump = dir / (name + ".json");
  std::vector<std::string> words{"kip"};
  std::istringstream in(args + " --headless --trace " + trace.string() + " --dump " + dump.string());
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  std::string error;
  auto options = app::parseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
  Played p;
  EXPECT_TRUE(options.has_value()) << error;
  if (!options) return p;
  options->finished = [&p](const kip::Engine& engine) {
    const auto* motor = dynamic_cast<const kip::RecordedHaptics*>(engine.haptics());
    p.motor = motor && motor->canVibrate();
    if (motor) p.buzzes = motor->buzzes();
  };
  game::resetFlags();
  p.status = app::run(*options);
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) p.trace.push_back(json::parse(line));
  p.dump = json::parse(slurp(dump), nullptr, false);
  return p;
}

std::string script(const char* name) { return std::string(KIP_SOURCE_DIR) + "/assets/scripts/" + name; }

// What the game should have asked for: a buzz for each death (the death object made) and each
// power ball taken (its hit effect made), in the order they happened.
std::vector<int> buzzesOwed(const std::vector<json>& trace, int& deaths, int& balls) {
  std::vector<int> owed;
  deaths = balls = 0;
  for (const json& e : trace) {
    if (e["ev"] != "create") continue;
    if (e["template"] == "Kip_Deth") owed.push_back(vibration::kDeathMs), ++deaths;
    if (e["template"] == "PwrHtFX") owed.push_back(vibration::kPowerBallMs), ++balls;
  }
  return owed;
}

const json* objectNamed(const json& dump, const std::string& name) {
  for (const json& o : dump["objects"])
    if (o["name"] == name) return &o;
  return nullptr;
}

struct GameCase {
  const char* name;
  const char* scene;
  const char* script;  // of assets/scripts, or none
  int seconds;
  int leastDeaths, leastBalls;  // what the script is known to bring about, at the least
  bool attract;                 // the title playing by itself: nobody holds the phone
};
void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }

class VibrationGame : public testing::TestWithParam<GameCase> {};

TEST_P(VibrationGame, EachDeathAndPowerBallBuzzesOnceAndNothingElseDoes) {
  const GameCase& c = GetParam();
  const auto dir = kiptest::freshDir(c.name);
  std::string args = std::string("--scene ") + c.scene + " --seconds " + std::to_string(c.seconds);
  if (c.script) args += " --input " + script(c.script);
  const Played p = play(args + " --can-vibrate --data " + (dir / "data").string(), dir, "run");
  ASSERT_EQ(p.status, 0);
  ASSERT_TRUE(p.motor);
  int deaths = 0, balls = 0;
  const std::vector<int> owed = buzzesOwed(p.trace, deaths, balls);
  EXPECT_GE(deaths, c.leastDeaths);
  EXPECT_GE(balls, c.leastBalls);
  if (c.attract) {
    EXPECT_TRUE(std::any_of(p.trace.begin(), p.trace.end(), [](const json& e) { return e["ev"] == "scene" && e["name"] != "Tite"; }))
        << "the attract mode never started";
    EXPECT_EQ(p.buzzes, std::vector<int>{});
  } else {
    EXPECT_EQ(p.buzzes, owed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShippedScripts, VibrationGame,
    testing::Values(GameCase{"Death", "Stage1", "stage1-death.input", 40, 2, 0, false},
                    GameCase{"PowerBall", "Stage1", "stage1-pickups.input", 40, 0, 1, false},
                    GameCase{"BombsAndClear", "Stage3", "stage3-all-bombs.input", 40, 0, 0, false},
                    // Left alone 20 s, the title plays a stage whose power balls are taken.
                    GameCase{"AttractMode", "Tite", nullptr, 130, 0, 2, true}),
    [](const testing::TestParamInfo<GameCase>& row) { return std::string(row.param.name); });

// The title's switch, pressed as a player presses it: off, the next run's deaths ask for nothing
// and the switch says OFF; on again, they buzz again. Each run is its own, with only the data
// folder between them.
TEST(VibrationSetting, SwitchedOffOnTheTitleItStaysOffForTheNextRunsUntilSwitchedOn) {
  const auto dir = kiptest::freshDir("switch");
  const std::string data = " --can-vibrate --data " + (dir / "data").string();
  const auto clickScript = dir / "click.input";
  std::ofstream(clickScript) << "0.5 click TitleVibrationBtn\n";
  const std::string death = "--scene Stage1 --seconds 12 --input " + script("stage1-death.input") + data;
  const std::string title = "--scene Tite --seconds 1" + data;
  const auto label = [](const Played& p) {
    const json* o = objectNamed(p.dump, "TitleVibrationBtnLabel");
    return o ? (*o)["text"].get<std::string>() : std::string("no switch");
  };

  Played p = play(title, dir, "title-before");
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(label(p), "VIBRATION: ON") << "on where the device can vibrate, before any choice";

  int deaths = 0, balls = 0;
  for (const char* state : {"off", "on"}) {
    SCOPED_TRACE(state);
    const bool off = std::string(state) == "off";
    p = play(title + " --input " + clickScript.string(), dir, std::string("switch-") + state);
    ASSERT_EQ(p.status, 0);
    std::vector<json> written;
    for (const json& e : p.trace)
      if (e["ev"] == "pref" && e["key"] == vibration::kVibrationKey) written.push_back(e["value"]);
    EXPECT_EQ(written, std::vector<json>{off ? 0 : 1});
    EXPECT_EQ(p.buzzes, std::vector<int>{}) << "the switch itself buzzes";

    p = play(death, dir, std::string("death-") + state);
    ASSERT_EQ(p.status, 0);
    const std::vector<int> owed = buzzesOwed(p.trace, deaths, balls);
    ASSERT_EQ(deaths, 1);
    EXPECT_EQ(p.buzzes, off ? std::vector<int>{} : owed);

    p = play(title, dir, std::string("title-") + state);
    EXPECT_EQ(label(p), off ? "VIBRATION: OFF" : "VIBRATION: ON");
  }
}

// No motor (a desktop, a browser without navigator.vibrate): no switch is made, so the title is
// the same object for object; and a motor changes nothing a game's trace shows.
TEST(VibrationSetting, NoMotorNoSwitchAndAMotorLeavesTheTraceAsItWas) {
  const auto dir = kiptest::freshDir("nomotor");
  Played p = play("--scene Tite --seconds 1 --data " + (dir / "a").string(), dir, "title");
  ASSERT_EQ(p.status, 0);
  EXPECT_FALSE(p.motor);
  EXPECT_EQ(objectNamed(p.dump, "TitleVibrationBtn"), nullptr);
  p = play("--scene Tite --seconds 1 --can-vibrate --data " + (dir / "b").string(), dir, "title-motor");
  EXPECT_NE(objectNamed(p.dump, "TitleVibrationBtn"), nullptr);

  for (const char* s : {"stage1-death.input", "stage1-pickups.input"}) {
    SCOPED_TRACE(s);
    std::string traces[2];
    for (int motor = 0; motor < 2; ++motor) {
      const std::string run = std::string(s) + std::to_string(motor);
      p = play("--scene Stage1 --seconds 40 --seed 3 --input " + script(s) + (motor ? " --can-vibrate" : "") + " --data " +
                   (dir / run).string(),
               dir, run);
      ASSERT_EQ(p.status, 0);
      EXPECT_EQ(p.motor, motor == 1);
      traces[motor] = slurp(dir / (run + ".jsonl"));
    }
    EXPECT_GT(traces[0].size(), 10000u);
    EXPECT_EQ(traces[0], traces[1]);
  }
}

}  // namespace
