// Every class-wide flag of the game starts the process at false, 0, 0.0, the zero vector or an
// empty reference; none has a start value of its own. The reset the tests run between cases must
// give back exactly those values, for every flag the trace and the dump know, whatever a game
// left in them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "game/Game.h"
#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "game/flow/MusManager.h"
#include "game/flow/ReadyText.h"
#include "game/pickups/PwrFceLfe.h"
#include "game/player/BmbOrderManager.h"
#include "game/player/MultipManage.h"
#include "game/player/PlyrCtrl.h"
#include "game/player/UI_TextManager.h"
#include "game/services/Leaderboard_Google.h"
#include "game/services/PlyrName.h"
#include "platform/engine/GameFlags.h"

namespace {

using json = nlohmann::ordered_json;

struct StartValue {
  json start;                  // written out, not read from any flag
  std::function<void()> play;  // what a game might leave in it
};

// The start values, flag by flag, and a value a game could leave behind in each.
std::map<std::string, StartValue> startValues() {
  const json none = json::array();
  return {
      {"AppManager.inPly", {false, [] { AppManager::inPly = true; }}},
      {"AppManager.ChkBmbs", {false, [] { AppManager::ChkBmbs = true; }}},
      {"AppManager.BmbArry0", {none, [] { AppManager::BmbArry0.resize(2); }}},
      {"AppManager.BmbArry1", {none, [] { AppManager::BmbArry1.resize(1); }}},
      {"AppManager.StgClr", {false, [] { AppManager::StgClr = true; }}},
      {"AppManager.plyrDeth", {false, [] { AppManager::plyrDeth = true; }}},
      {"AppManager.lfeCnt", {0, [] { AppManager::lfeCnt = 4; }}},
      {"AppManager.PwrActe", {false, [] { AppManager::PwrActe = true; }}},
      {"AppManager.freBmbCnt", {0, [] { AppManager::freBmbCnt = 11; }}},
      {"AppManager.clrRnds", {0, [] { AppManager::clrRnds = 2; }}},
      {"AppManager.nxtRnd", {false, [] { AppManager::nxtRnd = true; }}},
      {"EnemyMan.cnSpn", {false, [] { EnemyMan::cnSpn = true; }}},
      {"EnemyMan.cnRespn", {false, [] { EnemyMan::cnRespn = true; }}},
      {"EnemyMan.EnmyCntr", {0, [] { EnemyMan::EnmyCntr = 5; }}},
      {"EnemyMan.EnmyReSpnCnt", {0, [] { EnemyMan::EnmyReSpnCnt = 3; }}},
      {"EnmyManageNew.currEnmySpnd", {0, [] { EnmyManageNew::currEnmySpnd = 6; }}},
      {"EnmyManageNew.spnTmr", {0.0, [] { EnmyManageNew::spnTmr = 3.5f; }}},
      {"EnmyManageNew.fstEnmySpnd", {false, [] { EnmyManageNew::fstEnmySpnd = true; }}},
      {"MultipManage.currMultip", {0, [] { MultipManage::currMultip = 3; }}},
      {"MultipManage.ChkMultip", {false, [] { MultipManage::ChkMultip = true; }}},
      {"MultipManage.restMultip", {false, [] { MultipManage::restMultip = true; }}},
      {"MusManager.plyClrMusic", {false, [] { MusManager::plyClrMusic = true; }}},
      {"MusManager.plyPwrActvMusic", {false, [] { MusManager::plyPwrActvMusic = true; }}},
      {"MusManager.Sta_freBmbBnsMusic", {false, [] { MusManager::Sta_freBmbBnsMusic = true; }}},
      {"ReadyText.mveRdyTxt", {false, [] { ReadyText::mveRdyTxt = true; }}},
      {"BmbOrderManager.ChkBmb", {false, [] { BmbOrderManager::ChkBmb = true; }}},
      {"UI_TextManager.presScre", {0, [] { UI_TextManager::presScre = 1230; }}},
      {"UI_TextManager.chckScreDisplay", {false, [] { UI_TextManager::chckScreDisplay = true; }}},
      {"Leaderboard_Google.postScore", {false, [] { Leaderboard_Google::postScore = true; }}},
      {"Leaderboard_Google.thisLeaderBoard", {"", [] { Leaderboard_Google::thisLeaderBoard = "kip-main"; }}},
      {"PlyrName.nmeEdtng", {false, [] { PlyrName::nmeEdtng = true; }}},
      {"PlyrCtrl.currentSwipe", {json::array({0.0, 0.0}), [] { PlyrCtrl::currentSwipe = {0.6f, -0.8f}; }}},
      {"PwrFceLfe.pwrEndTm", {0.0, [] { PwrFceLfe::pwrEndTm = 12.5f; }}},
      {"AttrctMde.onAttrct", {false, [] { AttrctMde::onAttrct = true; }}},
      {"AttrctMde.attrctStgs", {0, [] { AttrctMde::attrctStgs = 2; }}},
      {"AttrctMde.svdScre", {0, [] { AttrctMde::svdScre = 880; }}},
  };
}

TEST(GameFlagStart, EveryFlagStartsAtItsStatedValueAndTheResetGivesItBackAfterAGame) {
  const std::map<std::string, StartValue> stated = startValues();
  kip::GameFlags flags;
  game::registerFlags(flags);

  // The registry (what the trace, the dump and the reset know) and the list here name the same
  // flags.
  std::map<std::string, bool> registered;
  for (const auto& f : flags.all()) {
    registered[f.name] = true;
    ASSERT_TRUE(stated.contains(f.name)) << f.name << " has no start value written out here";
  }
  for (const auto& [name, value] : stated) EXPECT_TRUE(registered.contains(name)) << name << " is not registered";

  for (const auto& [name, value] : stated) value.play();
  for (const auto& f : flags.all()) EXPECT_NE(f.read(), stated.at(f.name).start) << f.name << " was not changed";

  game::resetFlags();
  for (const auto& f : flags.all()) EXPECT_EQ(f.read(), stated.at(f.name).start) << f.name << " after the reset";
  EXPECT_EQ(AppManager::lfeCnt, 0);
  EXPECT_EQ(EnmyManageNew::spnTmr, 0.0f);
  EXPECT_FALSE(AppManager::inPly);
  EXPECT_TRUE(AppManager::BmbArry0.empty());
  EXPECT_EQ(PlyrCtrl::currentSwipe, (kip::Vec2{0, 0}));
}

}  // namespace
