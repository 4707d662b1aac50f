#include "game/Game.h"

#include "game/enemies/Enemy0_Ctrl.h"
#include "game/enemies/EnemyAI.h"
#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/enemies/Enmy1_Ctrl.h"
#include "game/enemies/Enmy2Ctrl.h"
#include "game/enemies/SpedCtrl.h"
#include "game/effects/BrstPrtcl.h"
#include "game/effects/ColorLp.h"
#include "game/effects/LndSqsh.h"
#include "game/effects/MyAutoMoveScript.h"
#include "game/effects/MyDelete.h"
#include "game/effects/MyScaleEffect.h"
#include "game/effects/MyThrb.h"
#include "game/effects/PingPongScale.h"
#include "game/effects/PlatfmMve.h"
#include "game/effects/ScreCntUp.h"
#include "game/effects/ScrnShk.h"
#include "game/effects/TestMove.h"
#include "game/effects/TestText_PlayerMve.h"
#include "game/effects/TrailEffect.h"
#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "game/flow/AttrctPly.h"
#include "game/flow/AutoLodScn.h"
#include "game/flow/BtnPrssd.h"
#include "game/flow/GamePaused.h"
#include "game/flow/FrstHnt.h"
#include "game/flow/GmOvrSmry.h"
#include "game/flow/LstLfe.h"
#include "game/flow/DevOnly.h"
#include "game/flow/KeyHint.h"
#include "game/flow/LeaveApp.h"
#include "game/flow/LfeFlyAwy.h"
#include "game/flow/LoadScreen.h"
#include "game/flow/MuteTgl.h"
#include "game/flow/MusManager.h"
#include "game/flow/ReadyText.h"
#include "game/flow/VibTgl.h"
#include "game/flow/VolCtrl.h"
#include "game/pickups/BnsBorder.h"
#include "game/pickups/BnsObj.h"
#include "game/pickups/BnsSpnManager.h"
#include "game/pickups/PowerSpnManager.h"
#include "game/pickups/PwrFceLfe.h"
#include "game/pickups/PwrFceThrbCtrl.h"
#include "game/pickups/PwrObjSpdLmt.h"
#include "game/player/BmbOrderManager.h"
#include "game/player/AimGuide.h"
#include "game/player/FreBmbDialogue.h"
#include "game/player/LitBmbCnt.h"
#include "game/player/KipClear_Jump.h"
#include "game/player/Kip_DethSequ.h"
#include "game/player/MultipManage.h"
#include "game/player/PlyrCtrl.h"
#include "game/player/UI_TextManager.h"
#include "game/sandbox/SbxDemo.h"
#include "game/services/AdvertCard.h"
#include "game/services/LeaderboardView.h"
#include "game/services/Leaderboard_Google.h"
#include "game/services/PlyrName.h"
#include "game/services/RateButton.h"
#include "platform/pathfind/PathAgent.h"
#include "platform/pathfind/PathGrid.h"
#include "platform/pathfind/PathSeeker.h"

namespace game {

// The execution order of every component class, in one place. Per-frame steps run by ascending
// order (then by creation). Two exchanges fix it:
// - every reader of AppManager::plyrDeth that does not clear it (the per-slot spawner, the agent
//   speed control) runs before the stage manager, which clears it;
// - the music manager runs after the stage manager, so the power music request that the player
//   raises in the physics step and the stage manager raises again is served once.
// Path seekers hand over their paths first of all, so a path always arrives at the same point of
// the frame, before any game step looks at it.
kip::ComponentRegistry components() {
  kip::ComponentRegistry r;
  r.add<kip::PathSeeker>("PathSeeker", -1000);
  r.add<kip::PathGrid>("PathGrid", -950);
  r.add<kip::PathAgent>("PathAgent", -900);
  r.add<PlyrCtrl>("PlyrCtrl", -100);
  r.add<EnemyMan>("EnemyMan", -20);
  r.add<SpedCtrl>("SpedCtrl", -20);
  r.add<EnmyManageNew>("EnmyManageNew", -10);
  r.add<AppManager>("AppManager", 0);
  r.add<BmbOrderManager>("BmbOrderManager", 10);
  r.add<UI_TextManager>("UI_TextManager", 20);
  r.add<MultipManage>("MultipManage", 30);
  r.add<FreBmbDialogue>("FreBmbDialogue", 40);
  r.add<Kip_DethSequ>("Kip_DethSequ", 50);
  r.add<KipClear_Jump>("KipClear_Jump", 50);
  r.add<MyDelete>("MyDelete", 60);
  r.add<AdvertCard>("AdvertCard", 70);
  r.add<BnsSpnManager>("BnsSpnManager", 100);
  r.add<BnsObj>("BnsObj", 101);
  r.add<BnsBorder>("BnsBorder", 102);
  r.add<PowerSpnManager>("PowerSpnManager", 103);
  r.add<PwrObjSpdLmt>("PwrObjSpdLmt", 104);
  r.add<PwrFceThrbCtrl>("PwrFceThrbCtrl", 105);
  r.add<PwrFceLfe>("PwrFceLfe", 106);
  // After the stage manager, so a posting asked for in its step goes out in the same frame.
  r.add<Leaderboard_Google>("Leaderboard_Google", 80);
  r.add<RateButton>("RateButton", 90);
  r.add<LeaderboardView>("LeaderboardView", 95);
  r.add<PlyrName>("PlyrName", 96);
  r.add<Enemy0_Ctrl>("Enemy0_Ctrl", 80);
  r.add<EnemyAI>("EnemyAI", 80);
  r.add<Enmy1_Ctrl>("Enmy1_Ctrl", 80);
  r.add<Enmy2Ctrl>("Enmy2Ctrl", 80);
  r.add<SbxDemo>("SbxDemo", 200);
  // Stage flow around the stage manager: the music manager after it (see above).
  r.add<MusManager>("MusManager", 5);
  r.add<ReadyText>("ReadyText", 6);
  r.add<GamePaused>("GamePaused", 7);
  r.add<MuteTgl>("MuteTgl", 8);
  r.add<VolCtrl>("VolCtrl", 8);
  r.add<VibTgl>("VibTgl", 8);
  r.add<LoadScreen>("LoadScreen", 9);
  r.add<LeaveApp>("LeaveApp", 9);
  r.add<DevOnly>("DevOnly", 9);
  r.add<KeyHint>("KeyHint", 63);
  r.add<AutoLodScn>("AutoLodScn", 9);
  r.add<BtnPrssd>("BtnPrssd", 9);
  r.add<LfeFlyAwy>("LfeFlyAwy", 61);
  // The game-over summary after the leaderboard's step, so the place it asks for counts the
  // score just reported.
  r.add<GmOvrSmry>("GmOvrSmry", 85);
  // What a newcomer is shown: after Kip's controls and the bomb sequencer, so each reads the
  // frame's drag and lit bomb as they stand.
  r.add<AimGuide>("AimGuide", 110);
  r.add<FrstHnt>("FrstHnt", 111);
  r.add<LitBmbCnt>("LitBmbCnt", 112);
  r.add<LstLfe>("LstLfe", 113);
  // The attract mode: the title's side starts before the score texts, so that coming back it
  // puts the last real score in place before they show it; the stage's side after the pause
  // dialog, so that leaving it always leaves the clock running.
  r.add<AttrctMde>("AttrctMde", 15);
  r.add<AttrctPly>("AttrctPly", 210);
  // Presentation effects.
  r.add<MyAutoMoveScript>("MyAutoMoveScript", 62);
  r.add<MyScaleEffect>("MyScaleEffect", 62);
  r.add<MyThrb>("MyThrb", 62);
  r.add<PingPongScale>("PingPongScale", 62);
  r.add<PlatfmMve>("PlatfmMve", 62);
  r.add<ColorLp>("ColorLp", 63);
  r.add<TrailEffect>("TrailEffect", 63);
  r.add<TestMove>("TestMove", 64);
  r.add<TestText_PlayerMve>("TestText_PlayerMve", 64);
  // Game feel: drawn only, so their place matters to nothing but the picture. The counting score
  // after the score texts, so it sees a new score in the frame the text shows it.
  r.add<ScrnShk>("ScrnShk", 65);
  r.add<BrstPrtcl>("BrstPrtcl", 65);
  r.add<LndSqsh>("LndSqsh", 65);
  r.add<ScreCntUp>("ScreCntUp", 65);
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
  f.add("PlyrName.nmeEdtng", PlyrName::nmeEdtng);
  f.add("PlyrCtrl.currentSwipe", PlyrCtrl::currentSwipe);
  f.add("PwrFceLfe.pwrEndTm", PwrFceLfe::pwrEndTm);
  f.add("AttrctMde.onAttrct", AttrctMde::onAttrct);
  f.add("AttrctMde.attrctStgs", AttrctMde::attrctStgs);
  f.add("AttrctMde.svdScre", AttrctMde::svdScre);
}

namespace {
// Taken while the program starts, before any code can have changed a flag: a registry made later
// would record whatever the flags hold by then as their start values.
const kip::GameFlags kStartFlags = [] {
  kip::GameFlags f;
  registerFlags(f);
  return f;
}();
}  // namespace

void resetFlags() {
  kStartFlags.resetAll();
  Leaderboard_Google::cutSignInStep = 0;
}

}  // namespace game
