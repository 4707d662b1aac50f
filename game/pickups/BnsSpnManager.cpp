#include "game/pickups/BnsSpnManager.h"

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"

namespace {
// The coin and its effect are drawn just behind the pickups' texts and in front of the stage.
constexpr float kCoinZ = 75.0f;
// The effect gives the player a moment to see where the coin will be.
constexpr double kCoinAfterEffect = 0.2;
}  // namespace

void BnsSpnManager::describe(kip::Describe& d) {
  d.setting("Prf_BnsObj", Prf_BnsObj)
      .setting("spnPosit0", spnPosit0)
      .setting("spnPosit1", spnPosit1)
      .setting("FX_BnsApp", FX_BnsApp)
      .setting("fstTmMin", fstTmMin)
      .setting("fstTmMax", fstTmMax)
      .setting("nxtTmMin", nxtTmMin)
      .setting("nxtTmMax", nxtTmMax);
  d.state("Tmr", Tmr).state("nxtSpnTm", nxtSpnTm).state("thsSpnPosit", thsSpnPosit).state("rndInt", rndInt);
  d.operation("FXapp", &BnsSpnManager::FXapp).operation("SpnNw", &BnsSpnManager::SpnNw);
}

// A wait drawn in whole seconds, shortened in later rounds. The manager has already counted the
// round: it starts before this spawner.
float BnsSpnManager::drawWait(int lo, int hi) {
  return static_cast<float>(engine().random().range(lo, hi + 1)) * AppManager::rndTmMul();
}

// The first coin comes 7, 8 or 9 s into play unless the stage says otherwise.
void BnsSpnManager::start() { nxtSpnTm = drawWait(fstTmMin, fstTmMax); }

void BnsSpnManager::update() {
  // Only time in play counts: the wait before the player enters, a death and the clear hold it.
  if (!AppManager::inPly) return;
  Tmr += engine().deltaTime();
  if (Tmr > nxtSpnTm) {
    Tmr = 0.0f;
    nxtSpnTm = drawWait(nxtTmMin, nxtTmMax);
    FXapp();
  }
}

void BnsSpnManager::FXapp() {
  if (AppManager::inPly) {
    rndInt = engine().random().range(0, 2);
    thsSpnPosit = rndInt == 1 ? spnPosit1 : spnPosit0;
    // Without a spawn point or an effect there is nowhere to announce the coin: none follows.
    if (!thsSpnPosit) return;
    const kip::Vec3 at = thsSpnPosit->position();
    if (!engine().instantiate(FX_BnsApp, kip::Vec3{at.x, at.y, kCoinZ})) return;
  }
  invoke("SpnNw", kCoinAfterEffect);
}

// The coin follows its effect even if the player died in between: it was already announced.
void BnsSpnManager::SpnNw() {
  if (!thsSpnPosit) return;
  const kip::Vec3 at = thsSpnPosit->position();
  engine().instantiate(Prf_BnsObj, kip::Vec3{at.x, at.y, kCoinZ});
}
