#include "game/Game.h"

#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/effects/MyDelete.h"
#include "game/flow/AppManager.h"
#include "game/flow/MusManager.h"
#include "game/flow/ReadyText.h"
#include "game/player/BmbOrderManager.h"
#include "game/player/FreBmbDialogue.h"
#include "game/player/KipClear_Jump.h"
#include "game/player/Kip_DethSequ.h"
#include "game/player/MultipManage.h"
#include "game/player/PlyrCtrl.h"
#include "game/player/UI_TextManager.h"
#include "game/sandbox/SbxDemo.h"
#include "game/services/AdvertCard.h"
#include "game/services/Leaderboard_Google.h"

namespace game {

// The execution order of every component class, in one place. Per-frame steps run by ascending
// order (then by creation). Two exchanges fix it:
// - every reader of AppManager::plyrDeth that does not clear it (the per-slot spawner, the agent
//   speed control) runs before the stage manager, which clears it;
// - the music manager runs after the stage manager, so the power music request that the player
//   raises in the physics step and the stage manager raises again is served once.
kip::ComponentRegistry components() {
  kip::ComponentRegistry r;
  r.add<PlyrCtrl>("PlyrCtrl", -100);
  r.add<AppManager>("AppManager", 0);
  r.add<BmbOrderManager>("BmbOrderManager", 10);
  r.add<UI_TextManager>("UI_TextManager", 20);
  r.add<MultipManage>("MultipManage", 30);
  r.add<FreBmbDialogue>("FreBmbDialogue", 40);
  r.add<Kip_DethSequ>("Kip_DethSequ", 50);
  r.add<KipClear_Jump>("KipClear_Jump", 50);
  r.add<MyDelete>("MyDelete", 60);
  r.add<AdvertCard>("AdvertCard", 70);
  r.add<SbxDemo>("SbxDemo", 200);
  return r;
}

void registerFlags(kip::GameFlags& f) {
  f.add("AppManager.inPly", AppManager::inPly);
  f.add("AppManager.ChkBmbs", AppManager::ChkBmbs);
  f.add("AppManager.BmbArry0", AppManager::BmbArry0);
  f.add("AppManager.BmbArry1", AppManager::BmbArry1);
  f.add("AppManager.StgClr", AppManager::StgClr);
  f.add("AppManager.plyrDeth", AppManager::plyrDeth);
  f.add("AppManager.lfeCnt", AppManager::lfeCnt);
  f.add("AppManager.PwrActe", AppManager::PwrActe);
  f.add("AppManager.freBmbCnt", AppManager::freBmbCnt);
  f.add("AppManager.clrRnds", AppManager::clrRnds);
  f.add("AppManager.nxtRnd", AppManager::nxtRnd);
  f.add("EnemyMan.cnSpn", EnemyMan::cnSpn);
  f.add("EnemyMan.cnRespn", EnemyMan::cnRespn);
  f.add("EnemyMan.EnmyCntr", EnemyMan::EnmyCntr);
  f.add("EnemyMan.EnmyReSpnCnt", EnemyMan::EnmyReSpnCnt);
  f.add("EnmyManageNew.currEnmySpnd", EnmyManageNew::currEnmySpnd);
  f.add("EnmyManageNew.spnTmr", EnmyManageNew::spnTmr);
  f.add("EnmyManageNew.fstEnmySpnd", EnmyManageNew::fstEnmySpnd);
  f.add("MultipManage.currMultip", MultipManage::currMultip);
  f.add("MultipManage.ChkMultip", MultipManage::ChkMultip);
  f.add("MultipManage.restMultip", MultipManage::restMultip);
  f.add("MusManager.plyClrMusic", MusManager::plyClrMusic);
  f.add("MusManager.plyPwrActvMusic", MusManager::plyPwrActvMusic);
  f.add("MusManager.Sta_freBmbBnsMusic", MusManager::Sta_freBmbBnsMusic);
  f.add("ReadyText.mveRdyTxt", ReadyText::mveRdyTxt);
  f.add("BmbOrderManager.ChkBmb", BmbOrderManager::ChkBmb);
  f.add("UI_TextManager.presScre", UI_TextManager::presScre);
  f.add("UI_TextManager.chckScreDisplay", UI_TextManager::chckScreDisplay);
  f.add("Leaderboard_Google.postScore", Leaderboard_Google::postScore);
  f.add("Leaderboard_Google.thisLeaderBoard", Leaderboard_Google::thisLeaderBoard);
  f.add("PlyrCtrl.currentSwipe", PlyrCtrl::currentSwipe);
}

void resetFlags() {
  kip::GameFlags f;
  registerFlags(f);
  f.resetAll();
}

}  // namespace game
