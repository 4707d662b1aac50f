// A newcomer's first runs of the real executable: the first-play hint is shown on a fresh data
// folder, goes with the first fling and stays gone in the next run on the same folder; a back key
// tapped within one frame of a script still asks whether to leave.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::runKip;

std::vector<nlohmann::json> traceOf(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() == '{') lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// The "active" lines of one object, in order.
std::vector<bool> switches(const std::vector<nlohmann::json>& trace, const std::string& name) {
  std::vector<bool> on;
  for (const auto& e : trace)
    if (e["ev"] == "active" && e["name"] == name) on.push_back(e["on"].get<bool>());
  return on;
}

bool wrotePref(const std::vector<nlohmann::json>& trace, const std::string& key, int value) {
  for (const auto& e : trace)
    if (e["ev"] == "pref" && e["key"] == key && e["value"] == value) return true;
  return false;
}

TEST(FirstHintRun, ShownOnAFreshFolderGoneAfterTheFirstFlingAndInTheNextRun) {
  const auto dir = kiptest::freshDir("data");
  const auto script = dir.parent_path() / (dir.filename().string() + ".input");
  // A fling up and to the left, toward Stage1's first lit bomb, once Kip is in play.
  std::ofstream(script) << "4.0 press 960 300\n4.2 move 800 500\n4.4 release 800 500\n";
  const std::string args = "--headless --scene Stage1 --seconds 6 --trace - --data " + dir.string() +
                           " --input " + script.string();

  const auto first = runKip(args);
  ASSERT_EQ(first.status, 0) << first.out;
  const auto t1 = traceOf(first.out);
  EXPECT_EQ(switches(t1, "HintDrag"), (std::vector<bool>{true, false})) << "shown, then gone with the fling";
  EXPECT_EQ(switches(t1, "HintHand"), (std::vector<bool>{true, false})) << "the hand while Kip is in play";
  EXPECT_TRUE(wrotePref(t1, "FirstFling", 1));

  const auto second = runKip(args);
  ASSERT_EQ(second.status, 0) << second.out;
  const auto t2 = traceOf(second.out);
  EXPECT_TRUE(switches(t2, "HintDrag").empty()) << "never shown again on this folder";
  EXPECT_TRUE(switches(t2, "HintHand").empty());
  EXPECT_FALSE(wrotePref(t2, "FirstFling", 1));
}

TEST(BackKeyRun, AScriptedTapWithinOneFrameAsksToLeave) {
  for (const char* key : {"Escape", "e"}) {
    SCOPED_TRACE(key);
    const auto dir = kiptest::freshDir(std::string("data-") + key);
    const auto script = dir.parent_path() / (dir.filename().string() + ".input");
    std::ofstream(script) << "4.0 key-down " << key << "\n4.0 key-up " << key << "\n";
    const auto r = runKip("--headless --scene Stage1 --seconds 5 --trace - --data " + dir.string() + " --input " +
                          script.string());
    ASSERT_EQ(r.status, 0) << r.out;
    const auto trace = traceOf(r.out);
    EXPECT_EQ(switches(trace, "LeaveDialog"), (std::vector<bool>{true}));
    bool stopped = false;
    for (const auto& e : trace)
      if (e["ev"] == "timescale" && e["value"] == 0) stopped = true;
    EXPECT_TRUE(stopped);
  }
}

}  // namespace
