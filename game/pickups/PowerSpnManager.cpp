#include "game/pickups/PowerSpnManager.h"

#include "game/enemies/EnmyManageNew.h"
#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {
// The ball only comes once the stage has fought back a little.
constexpr int kEnemiesBeforeBall = 2;
// The one throw there is: selector 2, down and to the left.
constexpr int kDownLeft = 2;
constexpr kip::Vec2 kDownLeftPush{-2.0f, -2.0f};
}  // namespace

void PowerSpnManager::describe(kip::Describe& d) {
  d.setting("Prf_PwrObj", Prf_PwrObj).setting("spnPosi", spnPosi).setting("Spd", Spd);
  d.setting("fstTmMin", fstTmMin).setting("fstTmMax", fstTmMax).setting("nxtTmMin", nxtTmMin).setting("nxtTmMax", nxtTmMax);
  d.state("spnTmr", spnTmr).state("thsPwr", thsPwr).state("nxtSpn", nxtSpn).state("rndDiecSelcr", rndDiecSelcr);
  // Named so that a script can throw a ball on cue (the `call` verb), as the clock would.
  d.operation("launch", &PowerSpnManager::launch);
}

// A wait drawn in whole seconds, shortened in later rounds. The manager has already counted the
// round: it starts before this spawner.
float PowerSpnManager::drawWait(int lo, int hi) {
  return static_cast<float>(engine().random().range(lo, hi + 1)) * AppManager::rndTmMul();
}

// The first ball comes after 7, 8 or 9 s of play with two enemies in, unless the stage says
// otherwise.
void PowerSpnManager::start() { nxtSpn = drawWait(fstTmMin, fstTmMax); }

void PowerSpnManager::update() {
  if (!AppManager::inPly || EnmyManageNew::currEnmySpnd < kEnemiesBeforeBall) return;
  spnTmr += engine().deltaTime();
  if (spnTmr > nxtSpn) {
    spnTmr = 0.0f;
    nxtSpn = drawWait(nxtTmMin, nxtTmMax);
    launch();
  }
}

void PowerSpnManager::launch() {
  // A ball already on the stage stays: nothing limits how many there are.
  if (!spnPosi) return;
  kip::Object* ball = engine().instantiate(Prf_PwrObj, spnPosi->position());
  if (!ball) return;
  thsPwr = ball->ref();
  rigBdy = ball->body();
  rndDiecSelcr = kDownLeft;
  if (rigBdy) rigBdy->addForce(kDownLeftPush * Spd);
}
