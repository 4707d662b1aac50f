// The attract player (AttrctPly) on its own: it ends the demo 3 s after the attract game's game
// over or the clear of its last stage, lets the stages before that go on, and in a real game,
// should it find itself there, it goes at once and plays nothing.
#include <gtest/gtest.h>

#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "game/flow/AttrctPly.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

struct Ending {
  const char* name;
  bool attract;
  int lives;
  bool cleared;
  int stagesBefore;  // attract stages begun before this one
  bool backToTitle;
};
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class AttractPlayer : public ::testing::TestWithParam<Ending> {};

TEST_P(AttractPlayer, GoesBackToTheTitleOnlyWhenTheDemoIsOver) {
  const Ending& c = GetParam();
  GameHarness h;
  AttrctMde::onAttrct = c.attract;
  AttrctMde::attrctStgs = c.stagesBefore;
  AppManager::lfeCnt = 4;
  h.loadScene(R"({"objects": [{"name": "Demo", "components": [{"type": "AttrctPly",
      "fields": {"maxStgs": 2, "maxTm": 150, "bckDly": 3}}]}]})");
  const std::string stage = h.engine.sceneName();
  h.runFrames(2);
  EXPECT_EQ(h.engine.findByName("Demo") != nullptr, c.attract) << "only an attract stage keeps its player";
  AppManager::lfeCnt = c.lives;
  AppManager::StgClr = c.cleared;
  h.runUntil(2.9);
  EXPECT_EQ(h.engine.sceneName(), stage) << "not before 3 s";
  h.runUntil(3.2);
  EXPECT_EQ(h.engine.sceneName() == "Tite", c.backToTitle) << h.engine.sceneName();
  // Back on the title the demo is over; until then each stage counts itself.
  if (c.backToTitle) {
    EXPECT_FALSE(AttrctMde::onAttrct);
    EXPECT_EQ(AttrctMde::attrctStgs, 0);
  } else if (c.attract) {
    EXPECT_EQ(AttrctMde::attrctStgs, c.stagesBefore + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttractPlayer,
    ::testing::Values(Ending{"GameOver", true, 0, false, 0, true},
                      Ending{"ClearOfTheSecondStage", true, 4, true, 1, true},
                      Ending{"ClearOfTheFirstStageGoesOn", true, 4, true, 0, false},
                      Ending{"StillPlaying", true, 3, false, 1, false},
                      Ending{"ARealGameOver", false, 0, false, 0, false}),
    [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

}  // namespace
