#include "game/flow/AppManager.h"

#include <algorithm>
#include <cstdint>

#include "game/effects/Vibration.h"
#include "game/enemies/EnemyMan.h"
#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AttrctMde.h"
#include "game/flow/MusManager.h"
#include "game/flow/ReadyText.h"
#include "game/player/MultipManage.h"
#include "game/player/UI_TextManager.h"
#include "game/services/Leaderboard_Google.h"
#include "platform/adverts/AdvertClient.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/pathfind/PathAgent.h"
#include "platform/prefs/Preferences.h"

namespace {
// Depths of what the manager creates: the appear effect sits in front of the player, the life
// fly-away and the power faces in front of the stage.
constexpr float kAppearEffectZ = 102.0f;
constexpr float kFlyAwayZ = 80.0f;
constexpr float kPowerFaceZ = 80.0f;

constexpr int kFirstStageLives = 4;
// More lit bombs than this in one stage earn the bonus dialog.
constexpr int kLitBombsForBonus = 10;
// Rounds after the first: faster enemies and shorter waits, up to the third round's pace.
constexpr float kRoundSpeed[] = {1.0f, 1.3f, 1.6f};
constexpr float kRoundTime[] = {1.0f, 0.75f, 0.6f};
int roundIndex() { return std::clamp(AppManager::clrRnds, 0, 2); }
}  // namespace

float AppManager::rndSpdMul() { return kRoundSpeed[roundIndex()]; }
float AppManager::rndTmMul() { return kRoundTime[roundIndex()]; }

void AppManager::describe(kip::Describe& d) {
  d.setting("nxtStg", nxtStg)
      .setting("plyrSpnPos", plyrSpnPos)
      .setting("Prfb_plyr", Prfb_plyr)
      .setting("prfb_PlyrAppearEffet", prfb_PlyrAppearEffet)
      .setting("Kip_Clr_Sprt", Kip_Clr_Sprt)
      .setting("fstStge", fstStge)
      .setting("lfe0", lfe0)
      .setting("lfe1", lfe1)
      .setting("lfe2", lfe2)
      .setting("lfeFlyAwy", lfeFlyAwy)
      .setting("aStarObj", aStarObj)
      .setting("Prf_PwrFce", Prf_PwrFce)
      .setting("freBmbDiaObj", freBmbDiaObj)
      .setting("GOobj", GOobj)
      .setting("GOobjMveRef", GOobjMveRef)
      .setting("canPlayAds", canPlayAds)
      .setting("lstStg", lstStg);
  d.state("thsKip", thsKip)
      .state("Enmies", Enmies)
      .state("thisPrf_Pwrfce", thisPrf_Pwrfce)
      .state("bmbFuse", bmbFuse);
  d.operation("SpnPlyr", &AppManager::SpnPlyr)
      .operation("trnonA", &AppManager::trnonA)
      .operation("StgClrSeq", &AppManager::StgClrSeq)
      .operation("LfeDisChk", &AppManager::LfeDisChk)
      .operation("MveRdyText", &AppManager::MveRdyText)
      .operation("PwrDeActve", &AppManager::PwrDeActve)
      .operation("LoadNxtStg", &AppManager::LoadNxtStg)
      .operation("showAnAdvert", &AppManager::showAnAdvert)
      .operation("ChkBmbAmt", &AppManager::ChkBmbAmt)
      .operation("Rest", &AppManager::Rest);
}

// ---------------------------------------------------------------- stage start

void AppManager::start() {
  engine().setTargetFrameRate(600);
  invoke("SpnPlyr", 3.0);
  invoke("trnonA", 0.1);
  // The title's attract mode plays this stage by itself: its player and sign come in with it.
  if (AttrctMde::onAttrct) engine().instantiate(AttrctMde::kPlyTemplate);

  ChkBmbAmt();
  ChkBmbs = false;
  StgClr = false;
  plyrDeth = false;
  freBmbCnt = 0;

  // A stage without its dialog or game-over object is broken data: stop here rather than guess.
  if (!freBmbDiaObj) return;
  freBmbDiaObj->setActive(false);
  if (!GOobj) return;
  GOobj->setActive(false);

  // A first stage reached by clearing the last one goes on with the same game, one round up. A
  // first stage reached any other way, or a stage opened with no lives left (straight from the
  // command line, or after a game over), starts a new game: otherwise it would never end.
  const bool newRound = nxtRnd;
  nxtRnd = false;
  if (newRound && lfeCnt > 0) {
    ++clrRnds;
  } else if (fstStge || lfeCnt <= 0) {
    clrRnds = 0;
    lfeCnt = kFirstStageLives;
    UI_TextManager::presScre = 0;
  }
  LfeDisChk();

  if (canPlayAds && engine().adverts()) engine().adverts()->initialise(KIP_ADVERT_GAME_ID, false);
}

void AppManager::trnonA() {
  if (aStarObj) aStarObj->setActive(true);
}

void AppManager::SpnPlyr() {
  inPly = true;
  if (!plyrSpnPos) return;
  const kip::Vec3 spawn = plyrSpnPos->position();
  if (!engine().instantiate(prfb_PlyrAppearEffet, kip::Vec3{spawn.x, spawn.y, kAppearEffectZ})) return;
  engine().instantiate(Prfb_plyr, spawn);
}

// ---------------------------------------------------------------- bombs and stage clear

void AppManager::ChkBmbAmt() {
  BmbArry0 = engine().findAllWithTag("Bomb");
  BmbArry1 = engine().findAllWithTag("CurrentFreBmb");
  if (BmbArry0.size() + BmbArry1.size() >= 1) return;

  EnemyMan::cnSpn = false;
  StgClr = true;

  // The player is still readable here even though its destruction is asked for. When the last
  // bomb and the player went in the same physics step there is no player; the clear object then
  // bounces from the spawn point so that the stage still ends the usual way.
  kip::Object* player = engine().findWithTag("Player");
  thsKip = player ? player->ref() : kip::ObjectRef{};
  kip::ObjectRef clearAt = thsKip ? thsKip : plyrSpnPos;
  if (!clearAt) return;
  const kip::Vec3 where = clearAt->position();
  if (thsKip) engine().destroy(thsKip.get());
  if (!engine().instantiate(Kip_Clr_Sprt, where)) return;

  inPly = false;
  invoke("StgClrSeq", 3.0);

  kip::Object* fuse = engine().findWithTag("Bmbfuse");
  bmbFuse = fuse ? fuse->ref() : kip::ObjectRef{};
  if (bmbFuse) engine().destroy(bmbFuse.get());

  MusManager::plyClrMusic = true;
  if (canPlayAds && advertMayShow()) invoke("showAnAdvert", 5.0);
}

void AppManager::StgClrSeq() {
  if (freBmbCnt > kLitBombsForBonus) {
    invoke("LoadNxtStg", 5.0);
    if (!freBmbDiaObj) return;
    freBmbDiaObj->setActive(true);
  } else {
    invoke("LoadNxtStg", 3.0);
  }
  // The attract mode's scores are nobody's: never posted.
  if (!AttrctMde::onAttrct) Leaderboard_Google::postScore = true;
}

void AppManager::LoadNxtStg() {
  // An empty name would only fail at the end of the frame; a stage without a next one stays put.
  if (nxtStg.empty()) return;
  if (lstStg) nxtRnd = true;
  engine().loadScene(nxtStg);
}

void AppManager::Rest() { engine().loadScene("Test"); }

// ---------------------------------------------------------------- lives

void AppManager::LfeDisChk() {
  if (lfeCnt <= 0) {
    // The last life is gone: the icons stay as they were.
    inPly = false;
    return;
  }
  // The icons show the lives beyond the one in play; the one that just went out flies away.
  kip::ObjectRef* goingOut = nullptr;
  bool on[3] = {false, false, false};
  switch (lfeCnt) {
    case 4: on[0] = on[1] = on[2] = true; break;
    case 3: on[0] = on[1] = true; goingOut = &lfe2; break;
    case 2: on[0] = true; goingOut = &lfe1; break;
    case 1: goingOut = &lfe0; break;
    default: return;
  }
  kip::ObjectRef* icons[3] = {&lfe0, &lfe1, &lfe2};
  for (int i = 0; i < 3; ++i) {
    if (!*icons[i]) return;
    (*icons[i])->setActive(on[i]);
  }
  if (!goingOut) return;
  const kip::Vec3 icon = (*goingOut)->position();
  engine().instantiate(lfeFlyAwy, kip::Vec3{icon.x, icon.y, kFlyAwayZ});
}

void AppManager::MveRdyText() { ReadyText::mveRdyTxt = true; }

// ---------------------------------------------------------------- per frame

void AppManager::update() {
  // The order matters: a frame that takes the last bomb and kills the player clears the stage
  // before it counts the death, and a death before a power ball removes the enemies it finds.
  if (ChkBmbs) {
    ChkBmbs = false;
    ChkBmbAmt();
  }
  if (plyrDeth) handleDeath();
  if (PwrActe) powerOn();
}

void AppManager::handleDeath() {
  MultipManage::restMultip = true;
  if (kip::Object* ball = engine().findWithTag("Power")) engine().destroy(ball);
  inPly = false;
  plyrDeth = false;
  // Felt by the player who lost the life; the title's attract mode plays to nobody.
  if (!AttrctMde::onAttrct) vibration::buzz(engine(), vibration::kDeathMs);

  Enmies = engine().findAllWithTag("Enmy");
  for (const auto& enemy : Enmies) {
    if (!enemy) continue;
    setAgentMayMove(*enemy, false);
    engine().destroy(enemy.get(), 2.0);
  }
  EnmyManageNew::currEnmySpnd = 0;
  EnmyManageNew::fstEnmySpnd = false;
  EnmyManageNew::spnTmr = 0.0f;

  // Never below 0: a death with no life left is a game over, not a debt.
  lfeCnt = lfeCnt > 0 ? lfeCnt - 1 : 0;
  invoke("LfeDisChk", 1.0);
  // A death in the step that took the last bomb: the clear has won, the next stage is on its
  // way, and a respawn or a banner would only follow Kip into it.
  if (lfeCnt > 0 && !StgClr) {
    invoke("MveRdyText", 3.0);
    invoke("SpnPlyr", 6.0);
  }
  if (lfeCnt <= 0) {
    if (!GOobj) return;
    GOobj->setActive(true);
    if (!GOobjMveRef) return;
    const kip::Vec3 target = GOobjMveRef->position();
    engine().tween(*GOobj, kip::TweenRequest::make(kip::TweenKind::MoveTo)
                               .withX(target.x)
                               .withY(target.y)
                               .over(0.5f)
                               .after(2.0f)
                               .eased(kip::Ease::Linear)
                               .looping(kip::LoopType::None));
    if (!AttrctMde::onAttrct) Leaderboard_Google::postScore = true;
    // The game-over advert does not depend on this stage's canPlayAds: a client set up by an
    // earlier stage still gets its turn.
    if (advertMayShow()) invoke("showAnAdvert", 2.0);
  }
}

// ---------------------------------------------------------------- power mode

void AppManager::powerOn() {
  EnemyMan::cnSpn = false;
  PwrActe = false;
  if (!AttrctMde::onAttrct) vibration::buzz(engine(), vibration::kPowerBallMs);
  Enmies = engine().findAllWithTag("Enmy");
  EnemyMan::EnmyCntr = static_cast<int>(Enmies.size());
  // Every power mode brings its own replacements: the count of those drawn starts again here.
  EnemyMan::EnmyReSpnCnt = 0;
  MusManager::plyPwrActvMusic = true;

  for (const auto& ref : Enmies) {
    kip::Object* enemy = ref.get();
    if (!enemy) continue;
    if (!enemy->sprite()) return;  // every enemy carries a sprite; one without is broken data
    enemy->setSpriteVisible(false);
    enemy->setTag("Enmy_PwrActv");
    setAgentMayMove(*enemy, false);
    setCollidersTrigger(*enemy, true);
    const kip::Vec3 at = enemy->position();
    kip::Object* face = engine().instantiate(Prf_PwrFce, kip::Vec3{at.x, at.y, kPowerFaceZ});
    if (!face) return;
    thisPrf_Pwrfce = face->ref();
    enemy->setParent(face);
  }
  invoke("PwrDeActve", 6.0);
}

void AppManager::PwrDeActve() {
  // Enemies whose face was collected went with it; the rest come back as ordinary enemies.
  Enmies = engine().findAllWithTag("Enmy_PwrActv");
  EnmyManageNew::currEnmySpnd = static_cast<int>(Enmies.size());

  for (const auto& ref : Enmies) {
    kip::Object* enemy = ref.get();
    if (!enemy) continue;
    if (!enemy->body() || !enemy->sprite()) return;  // broken enemy data ends the restore here
    enemy->body()->setVelocity(kip::Vec2{0, 0});
    enemy->setParent(nullptr);
    enemy->setTag("Enmy");
    enemy->setSpriteVisible(true);
    setCollidersTrigger(*enemy, false);
    setAgentMayMove(*enemy, true);
  }
  EnemyMan::cnRespn = true;
  EnemyMan::cnSpn = true;
}

void AppManager::setCollidersTrigger(kip::Object& enemy, bool trigger) {
  if (kip::Collider* c = enemy.circleCollider()) c->setTrigger(trigger);
  if (kip::Collider* b = enemy.boxCollider()) b->setTrigger(trigger);
}

void AppManager::setAgentMayMove(kip::Object& enemy, bool mayMove) {
  if (auto* agent = enemy.getComponent<kip::PathAgent>()) agent->canMove = mayMove;
}

// ---------------------------------------------------------------- adverts

bool AppManager::advertMayShow() const {
  const kip::Preferences* prefs = engine().preferences();
  const std::int64_t adsRemoved = prefs ? prefs->getInt("AdsRemoved", 0) : 0;
  const kip::AdvertClient* ads = engine().adverts();
  // No advert breaks into the attract mode: nobody is there to close it.
  return adsRemoved == 0 && ads && ads->isReady() && !AttrctMde::onAttrct;
}

void AppManager::showAnAdvert() {
  if (advertMayShow()) engine().adverts()->show();
}
