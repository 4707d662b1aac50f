// The stage checker: every shipped stage passes, and broken copies of one are caught, each with
// the line a designer would read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/Game.h"
#include "game/tools/StageCheck.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/SceneData.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The tests only read from this folder: edited scenes stay in memory, and the one that has to be a
// file goes to the temp folder.
const fs::path kAssets = fs::path(KIP_SOURCE_DIR) / "assets";

// A file that cannot be opened leaves the stream failed, and json::parse then throws on the empty
// input, so a missing scene fails the test instead of passing as a blank one.
json readJson(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

// An empty `problems` alone proves nothing, since a scene that failed to parse leaves it empty
// too. That is why the tests assert `loaded` before they look at the problems.
struct Checked {
  bool loaded = false;
  std::string error;
  std::vector<std::string> problems;
};

// Turns the edited scene back into text and puts it through the real DataLoader, so an edit has to
// survive parsing before checkStage sees it. The registry is declared ahead of the loader that is
// given it, and so is destroyed after it.
Checked check(const json& scene) {
  const kip::ComponentRegistry registry = game::components();
  kip::DataLoader data(kAssets, registry);
  Checked c;
  const auto parsed = data.parseScene(scene.dump(), "broken copy", c.error);
  c.loaded = parsed.has_value();
  if (parsed) c.problems = game::checkStage(data, *parsed);
  return c;
}

// Returns a reference into `scene`, so assigning through it edits the scene in place. Adding or
// erasing entries of "objects" can move the elements, so look the object up again afterwards. An
// unknown name throws, so a case whose object was renamed in the stage fails loudly instead of
// breaking nothing.
json& object(json& scene, const std::string& name) {
  for (auto& o : scene["objects"])
    if (o["name"] == name) return o;
  throw std::runtime_error("no object " + name);
}

// Also a reference into the scene, for editing in place. The default holder carries
// BmbOrderManager and AppManager; BnsSpnManager sits on "PickupSpawners", which those cases pass
// by name. The first component of the given type wins, and a missing one throws.
json& fieldsOf(json& scene, const std::string& component, const std::string& holder = "StageManager") {
  for (auto& c : object(scene, holder)["components"])
    if (c["type"] == component) return c["fields"];
  throw std::runtime_error("no component " + component);
}

// Drops every object of that name and, unlike object(), does nothing when there is none. The
// lambda reads through a const json, which cannot add a missing key, so each object in the scene
// needs a "name".
void removeObject(json& scene, const std::string& name) {
  auto& objs = scene["objects"];
  objs.erase(std::remove_if(objs.begin(), objs.end(), [&](const json& o) { return o["name"] == name; }), objs.end());
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

}  // namespace

TEST(StageCheck, EveryShippedStagePasses) {
  std::vector<std::string> stages;
  // rfind with position 0 can match only at the very start, so this is a prefix test: "Stage3" is
  // kept, "Splash" is not. A new stage file is picked up without touching the test.
  for (const auto& e : fs::directory_iterator(kAssets / "scenes"))
    if (e.path().stem().string().rfind("Stage", 0) == 0) stages.push_back(e.path().stem().string());
  // Directory order is unspecified, so sorting keeps the reports in the same order on every
  // machine.
  std::sort(stages.begin(), stages.end());
  // Without a minimum, a wrong folder or prefix would give an empty list and the loop below would
  // pass having checked nothing.
  ASSERT_GE(stages.size(), 8u);
  for (const auto& name : stages) {
    const Checked c = check(readJson(kAssets / "scenes" / (name + ".json")));
    // A stage that does not load ends the test here, while one with problems is only noted below,
    // so a single run can list the problems of several stages.
    ASSERT_TRUE(c.loaded) << name << ": " << c.error;
    EXPECT_TRUE(c.problems.empty()) << name << ":\n" << joined(c.problems);
  }
}

// One row of the table: `what` also becomes the test's name, and `breakIt` edits a fresh copy of
// Stage3.
struct BrokenCase {
  const char* what;
  std::function<void(json&)> breakIt;
  std::vector<std::string> expected;  // every problem line, in order
};

class StageCheckBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(StageCheckBroken, FindsTheProblemAndNamesIt) {
  const BrokenCase& c = GetParam();
  // Read again for each case, so no edit carries over into the next one.
  json scene = readJson(kAssets / "scenes" / "Stage3.json");
  c.breakIt(scene);
  const Checked got = check(scene);
  ASSERT_TRUE(got.loaded) << got.error;
  // Compares the whole list, so an extra, missing or reordered line fails as well. Erasing bmb7,
  // for example, must give exactly two lines, the gap first and then the bomb left without a slot.
  // It also means that Stage3 as shipped must have no problem of its own.
  EXPECT_EQ(got.problems, c.expected) << "got:\n" << joined(got.problems);
}

// Stage3's pieces: Platform0 is the middle ledge at (0, 0.35), 4 wide; the guard case adds one at (-2.4, -1.5);
// the floor's top is at y -4.9 and the walls' inner faces at x -9.6 and 9.6.
INSTANTIATE_TEST_SUITE_P(
    Table, StageCheckBroken,
    ::testing::Values(
        BrokenCase{"bomb past the right wall",
                   [](json& s) { object(s, "Bomb05")["position"] = {9.5, 0.35, 5}; },
                   {"Bomb05 at (9.50, 0.35) is out of the arena (x -9.60..9.60, y -4.90..5.40)"}},
        BrokenCase{"bomb sunk into the floor",
                   [](json& s) { object(s, "Bomb00")["position"] = {0, -4.8, 5}; },
                   {"Bomb00 at (0.00, -4.80) is out of the arena (x -9.60..9.60, y -4.90..5.40)"}},
        BrokenCase{"bomb inside a platform",
                   [](json& s) { object(s, "Bomb17")["position"] = {1.2, 0.4, 5}; },
                   {"Bomb17 at (1.20, 0.40) is inside Platform0"}},
        BrokenCase{"bomb under a guard",
                   [](json& s) {
                     // A fixed enemy such as the first stages place by hand.
                     s["objects"].push_back(json::parse(R"({"name": "Guard0", "tag": "Enmy", "position": [-2.4, -1.5, 4],
                         "body": {"type": "kinematic"}, "colliders": [{"shape": "circle", "radius": 0.26}]})"));
                     // Looked up after the push_back, which may have moved the array's elements.
                     // The bomb is 0.2 across and 0.1 up from the guard's centre, about 0.22 away,
                     // so it lies within the 0.26 radius.
                     object(s, "Bomb03")["position"] = {-2.6, -1.4, 5};
                   },
                   {"Bomb03 at (-2.60, -1.40) is inside Guard0"}},
        BrokenCase{"bomb out of reach",
                   [](json& s) {
                     // A height of 4.6 is still under the arena's top at 5.40, so the bomb breaks
                     // the reach rule and not the arena rule.
                     object(s, "Bomb08")["position"] = {0, 4.6, 5};
                     // Only Bomb08 is expected in the report, so every other bomb must stay within
                     // reach without these three ledges.
                     for (const char* ledge : {"Platform0", "Platform3", "Platform4"}) removeObject(s, ledge);
                   },
                   {"Bomb08 at (0.00, 4.60) is out of reach: no floor or platform is one swipe away"}},
        BrokenCase{"bomb that cannot be taken",
                   [](json& s) { object(s, "Bomb09").erase("colliders"); },
                   {"Bomb09 at (-2.03, 3.68) has no trigger collider, so it cannot be taken"}},
        BrokenCase{"one slot missing",
                   [](json& s) { fieldsOf(s, "BmbOrderManager").erase("bmb7"); },
                   {"bomb order: bmb7 is empty between bmb6 and bmb8",
                    "bomb order: Bomb07 is tagged \"Bomb\" but in no slot, so it is never lit"}},
        BrokenCase{"three slots missing",
                   [](json& s) {
                     // Here the keys stay and hold null, whereas the case before erases its key;
                     // both must count as empty. Neighbouring gaps share one line, but each bomb
                     // left out gets its own.
                     for (const char* k : {"bmb3", "bmb4", "bmb5"}) fieldsOf(s, "BmbOrderManager")[k] = nullptr;
                   },
                   {"bomb order: bmb3 to bmb5 are empty between bmb2 and bmb6",
                    "bomb order: Bomb03 is tagged \"Bomb\" but in no slot, so it is never lit",
                    "bomb order: Bomb04 is tagged \"Bomb\" but in no slot, so it is never lit",
                    "bomb order: Bomb05 is tagged \"Bomb\" but in no slot, so it is never lit"}},
        BrokenCase{"no first bomb",
                   [](json& s) { fieldsOf(s, "BmbOrderManager").erase("bmb0"); },
                   {"bomb order: bmb0 is empty, so no bomb is lit when the stage starts",
                    "bomb order: Bomb00 is tagged \"Bomb\" but in no slot, so it is never lit"}},
        BrokenCase{"a bomb twice",
                   [](json& s) { fieldsOf(s, "BmbOrderManager")["bmb21"] = "Bomb02"; },
                   {"bomb order: Bomb02 is in both bmb2 and bmb21",
                    "bomb order: Bomb21 is tagged \"Bomb\" but in no slot, so it is never lit"}},
        BrokenCase{"a platform in the order",
                   [](json& s) { fieldsOf(s, "BmbOrderManager")["bmb4"] = "Platform1"; },
                   {"bomb order: bmb4 names \"Platform1\", which is tagged \"Platform\", not \"Bomb\"",
                    "bomb order: Bomb04 is tagged \"Bomb\" but in no slot, so it is never lit"}},
        BrokenCase{"player spawn in the floor",
                   [](json& s) { object(s, "PlayerSpawn")["position"] = {0, -4.75, 0}; },
                   {"spawn point PlayerSpawn (AppManager.plyrSpnPos) at (0.00, -4.75) is out of the arena "
                    "(x -9.60..9.60, y -4.90..5.40)"}},
        BrokenCase{"player spawn in a platform",
                   [](json& s) { object(s, "PlayerSpawn")["position"] = {-1.0, 0.3, 0}; },
                   {"spawn point PlayerSpawn (AppManager.plyrSpnPos) at (-1.00, 0.30) is inside Platform0"}},
        BrokenCase{"enemy spawn point in a wall",
                   [](json& s) { object(s, "EnmySpawn0")["position"] = {-9.5, -3.0, 0}; },
                   {"spawn point EnmySpawn0 (EnemyMan.Posit0) at (-9.50, -3.00) is out of the arena (x -9.60..9.60, y -4.90..5.40)"}},
        BrokenCase{"coin spawn point in a ledge",
                   [](json& s) { object(s, "CoinSpawn1")["position"] = {7.4, -2.2, 0}; },
                   {"spawn point CoinSpawn1 (BnsSpnManager.spnPosit1) at (7.40, -2.20) is inside Platform2"}},
        BrokenCase{"coin waits the wrong way round",
                   [](json& s) { fieldsOf(s, "BnsSpnManager", "PickupSpawners")["nxtTmMin"] = 30; },
                   {"BnsSpnManager.nxtTmMin 30 is above nxtTmMax 25: every wait would be 30 s"}},
        BrokenCase{"coin wait below zero",
                   [](json& s) { fieldsOf(s, "BnsSpnManager", "PickupSpawners")["fstTmMin"] = -2; },
                   {"BnsSpnManager.fstTmMin is -2: a wait cannot be below 0 s"}},
        BrokenCase{"next stage missing",
                   [](json& s) { fieldsOf(s, "AppManager")["nxtStg"] = "Stage99"; },
                   {"AppManager.nxtStg \"Stage99\" cannot be loaded: assets/scenes/Stage99.json: no such scene"}},
        BrokenCase{"next stage outside the scenes",
                   [](json& s) { fieldsOf(s, "AppManager")["nxtStg"] = "../scenes/Stage4"; },
                   {"AppManager.nxtStg \"../scenes/Stage4\" is not a scene name (letters, digits, _ and - only)"}},
        BrokenCase{"no next stage",
                   [](json& s) { fieldsOf(s, "AppManager")["nxtStg"] = ""; },
                   {"AppManager.nxtStg is empty: clearing the stage leads nowhere"}},
        BrokenCase{"a clear that starts a new game",
                   [](json& s) { fieldsOf(s, "AppManager")["nxtStg"] = "Stage1"; },
                   {"AppManager.nxtStg \"Stage1\" starts a new game (fstStge) but this stage is not the last of a "
                    "round (lstStg): its clear would throw the game away"}},
        BrokenCase{"no floor",
                   [](json& s) { removeObject(s, "Floor"); },
                   {"no solid object tagged BorderBtm: the arena has no floor"}}),
    [](const ::testing::TestParamInfo<BrokenCase>& i) {
      std::string n = i.param.what;
      // Test names may not hold spaces or punctuation, so "no floor" becomes "no_floor". Two
      // `what` texts that differ only in such characters would end up with the same name, which
      // gtest refuses. The cast is needed because isalnum is undefined for negative char values.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The counterpart of "a clear that starts a new game": the same nxtStg, but with lstStg set the
// checker must accept it.
TEST(StageCheck, TheLastStageOfARoundMayLeadToAFirstStage) {
  json scene = readJson(kAssets / "scenes" / "Stage3.json");
  fieldsOf(scene, "AppManager")["nxtStg"] = "Stage1";
  fieldsOf(scene, "AppManager")["lstStg"] = true;
  const Checked got = check(scene);
  ASSERT_TRUE(got.loaded) << got.error;
  EXPECT_TRUE(got.problems.empty()) << joined(got.problems);
}

TEST(StageCheck, CommandPrintsASummaryOrOneLinePerProblem) {
  const kip::ComponentRegistry registry = game::components();
  kip::DataLoader data(kAssets, registry);
  std::ostringstream out, err;
  // A stage without problems returns 0 and writes only to `out`; one with problems returns 2 and
  // writes only to `err`.
  EXPECT_EQ(game::runStageCheck(data, "Stage5", out, err), 0);
  EXPECT_EQ(out.str(), "Stage5: no problem found (24 bombs in order, next stage Stage6)\n");
  EXPECT_EQ(err.str(), "");

  const fs::path dir = fs::temp_directory_path() / "kip-stagecheck";
  fs::create_directories(dir);
  json scene = readJson(kAssets / "scenes" / "Stage3.json");
  // The bomb's centre is 0.1 short of the wall's face at 9.60 and is reported all the same, so
  // more than the centre point has to count.
  object(scene, "Bomb05")["position"] = {9.5, 0.35, 5};
  fieldsOf(scene, "AppManager")["nxtStg"] = "Nowhere";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the checker opens it. Opening it also empties any copy left by an earlier run.
  std::ofstream(dir / "broken.json") << scene.dump(1);
  std::ostringstream out2, err2;
  EXPECT_EQ(game::runStageCheck(data, (dir / "broken.json").string(), out2, err2), 2);
  EXPECT_EQ(out2.str(), "");
  // The prefix is "Stage3" although the file is broken.json, so it comes from the scene's content
  // and not from the path. The nxtStg line comes first although the bomb was edited first: the
  // checker sets the order.
  EXPECT_EQ(err2.str(),
            "Stage3: AppManager.nxtStg \"Nowhere\" cannot be loaded: assets/scenes/Nowhere.json: no such scene\n"
            "Stage3: Bomb05 at (9.50, 0.35) is out of the arena (x -9.60..9.60, y -4.90..5.40)\n");

  // An unknown stage, a path that climbs out of the folder and a file that does not exist must
  // each end in code 2 with a single line.
  for (const char* bad : {"Stage99", "../../etc/passwd", "missing-file.json"}) {
    std::ostringstream o, e;
    EXPECT_EQ(game::runStageCheck(data, bad, o, e), 2) << bad;
    // Kept in a variable because str() returns a new copy on each call, and begin() and end() must
    // belong to the same string.
    const std::string line = e.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << bad << ": " << line;
  }
}
