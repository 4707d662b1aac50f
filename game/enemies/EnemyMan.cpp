#include "game/enemies/EnemyMan.h"

#include <string>

#include "game/enemies/Appearance.h"
#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"

namespace {
// From a slot's trigger: first effect after 0.25 s, second 1.5 s later, the enemy 0.3 s after.
constexpr double kSlotToFirstEffect = 0.25;
constexpr double kReplacementToFirstEffect = 2.0;
constexpr double kFirstToSecondEffect = 1.5;
constexpr double kSecondEffectToEnemy = 0.3;
constexpr double kReplacementInterval = 5.0;
// Draws run over eight values although the pools hold seven entries when the scene adds none:
// a draw past the end is simply tried again next frame.
constexpr int kDrawValues = 8;
}  // namespace

void EnemyMan::describe(kip::Describe& d) {
  d.setting("thsStgEnmyCnt", thsStgEnmyCnt).setting("ReSpnEnmies", ReSpnEnmies).setting("ReSpnPosits", ReSpnPosits);
  for (int k = 0; k < kSlots; ++k) {
    const std::string n = std::to_string(k);
    d.setting(("Enmy" + n).c_str(), Enmy[k]).setting(("Posit" + n).c_str(), Posit[k]);
    d.setting(("SpnTme" + n).c_str(), SpnTme[k]);
  }
  d.setting("Exploi_EnmyApp", Exploi_EnmyApp).setting("Effec_EnmyApp", Effec_EnmyApp);
  d.state("rndInt", rndInt).state("spnTmr", spnTmr).state("thsEnmy", thsEnmy).state("callReset", callReset);
  d.state("thisPosit", thisPosit);
  for (int k = 0; k < kSlots; ++k) d.state(("Enmy" + std::to_string(k) + "Spnd").c_str(), EnmySpnd[k]);
  d.operation("EnmyAppFX", &EnemyMan::EnmyAppFX)
      .operation("FXApp", &EnemyMan::FXApp)
      .operation("EnApp", &EnemyMan::EnApp)
      .operation("allwReSpn", &EnemyMan::allwReSpn);
}

void EnemyMan::start() {
  cnSpn = true;
  cnRespn = false;
  spnTmr = 0;
  for (bool& fired : EnmySpnd) fired = false;
  for (int k = 0; k < kPoolSlots; ++k) ReSpnEnmies.push_back(Enmy[k]);
  for (int k = 0; k < kPoolSlots; ++k) ReSpnPosits.push_back(Posit[k]);
}

void EnemyMan::update() {
  if (AppManager::inPly && cnSpn) spnTmr += engine().deltaTime();

  // A death replays the whole schedule once the player is back. This step runs before the stage
  // manager's, which lowers the flag (see the execution orders), so every death is seen here.
  if (AppManager::plyrDeth) {
    spnTmr = 0;
    for (bool& fired : EnmySpnd) fired = false;
  }

  // The slots are tested whatever the clock is doing; only the clock stops. Later rounds bring
  // the same schedule in sooner. Read here rather than at creation: the stage manager counts the
  // round in its own creation step, which comes after this spawner's.
  const float soon = AppManager::rndTmMul();
  for (int k = 0; k < kScheduledSlots; ++k) {
    if (spnTmr >= SpnTme[k] * soon && !EnmySpnd[k]) {
      EnmySpnd[k] = true;
      thsEnmy = Enmy[k];
      thisPosit = Posit[k];
      invoke("EnmyAppFX", kSlotToFirstEffect);
    }
  }

  if (EnmyReSpnCnt < EnmyCntr && AppManager::inPly && cnRespn) replace();
}

void EnemyMan::replace() {
  rndInt = engine().random().range(0, kDrawValues);
  if (rndInt >= static_cast<int>(ReSpnEnmies.size())) return;
  thsEnmy = ReSpnEnmies[rndInt];
  rndInt = engine().random().range(0, kDrawValues);
  if (rndInt >= static_cast<int>(ReSpnPosits.size())) return;
  thisPosit = ReSpnPosits[rndInt];

  EnmyReSpnCnt += 1;
  invoke("EnmyAppFX", kReplacementToFirstEffect);
  cnRespn = false;
  if (EnmyReSpnCnt < EnmyCntr) invoke("allwReSpn", kReplacementInterval * AppManager::rndTmMul());
}

void EnemyMan::EnmyAppFX() {
  // The first effect shows even out of play: it is only a warning.
  if (!game::appearAt(engine(), Exploi_EnmyApp, thisPosit)) return;
  invoke("FXApp", kFirstToSecondEffect);
}

void EnemyMan::FXApp() {
  if (AppManager::inPly && !game::appearAt(engine(), Effec_EnmyApp, thisPosit, game::kSecondEffectZ)) return;
  invoke("EnApp", kSecondEffectToEnemy);
}

void EnemyMan::EnApp() {
  if (AppManager::inPly) game::appearAt(engine(), thsEnmy, thisPosit);
}

void EnemyMan::allwReSpn() { cnRespn = true; }
