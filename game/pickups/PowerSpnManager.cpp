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
  d.state("spnTmr", spnTmr).state("thsPwr", thsPwr).state("nxtSpn", nxtSpn).state("rndDiecSelcr", rndDiecSelcr);
  // Named so that a script can throw a ball on cue (the `call` verb), as the clock would.
  d.operation("launch", &PowerSpnManager::launch);
}

// The first ball comes after 7, 8 or 9 s of play with two enemies in.
void PowerSpnManager::start() { nxtSpn = static_cast<float>(engine().random().range(7, 10)); }

void PowerSpnManager::update() {
  if (!AppManager::inPly || EnmyManageNew::currEnmySpnd < kEnemiesBeforeBall) return;
  spnTmr += engine().deltaTime();
  if (spnTmr > nxtSpn) {
    spnTmr = 0.0f;
    nxtSpn = static_cast<float>(engine().random().range(30, 35));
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
