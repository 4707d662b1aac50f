#pragma once
// The spine of a stage: starts it, brings the player character in, counts the bombs and clears
// the stage, keeps the lives, handles each death, runs power mode, offers adverts and loads the
// next stage. It talks to the rest of the stage only through game flags and tags.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class AppManager : public kip::Component {
 public:
  // Game flags (class-wide; they outlive scenes).
  static inline bool inPly = false;
  static inline bool ChkBmbs = false;
  static inline std::vector<kip::ObjectRef> BmbArry0;
  static inline std::vector<kip::ObjectRef> BmbArry1;
  static inline bool StgClr = false;
  static inline bool plyrDeth = false;
  static inline int lfeCnt = 0;
  static inline bool PwrActe = false;
  static inline int freBmbCnt = 0;
  // Rounds of the running game already cleared: 0 on the first pass through the stages, 1 in the
  // second round, and so on. Enemies, the coin and the ball read it through rndSpdMul() and
  // rndTmMul() to play harder rounds.
  static inline int clrRnds = 0;
  // Request: the scene loading now begins the next round of the same game (lives and score go on).
  // Raised by the last stage of a round as it loads its next stage; served by the next stage start.
  static inline bool nxtRnd = false;

  // Enemy speeds are multiplied by this in the running round.
  static float rndSpdMul();
  // Spawn waits, enemy schedules and pickup timers are multiplied by this in the running round.
  static float rndTmMul();

  // Per-stage settings.
  std::string nxtStg;
  kip::ObjectRef plyrSpnPos;
  kip::TemplateRef Prfb_plyr;
  kip::TemplateRef prfb_PlyrAppearEffet;
  kip::TemplateRef Kip_Clr_Sprt;
  std::vector<kip::ObjectRef> Enmies;
  bool fstStge = false;
  kip::ObjectRef lfe0, lfe1, lfe2;
  kip::TemplateRef lfeFlyAwy;
  kip::ObjectRef aStarObj;
  kip::TemplateRef Prf_PwrFce;
  kip::ObjectRef freBmbDiaObj;
  kip::ObjectRef GOobj;
  kip::ObjectRef GOobjMveRef;
  bool canPlayAds = false;
  // This stage ends a round: clearing it goes on to `nxtStg` in the next, harder round.
  bool lstStg = false;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operations (scheduled by name).
  void SpnPlyr();
  void trnonA();
  void StgClrSeq();
  void LfeDisChk();
  void MveRdyText();
  void PwrDeActve();
  void LoadNxtStg();
  void showAnAdvert();
  void ChkBmbAmt();
  void Rest();

 private:
  void handleDeath();
  void powerOn();
  static void setCollidersTrigger(kip::Object& enemy, bool trigger);
  // Forbids or allows the enemy's path-following agent to move, where it has one.
  void setAgentMayMove(kip::Object& enemy, bool mayMove);
  // An advert may be shown: "AdsRemoved" is 0 and the client has one ready.
  bool advertMayShow() const;

  kip::ObjectRef thsKip;
  kip::ObjectRef thisPrf_Pwrfce;
  kip::ObjectRef bmbFuse;
};
