#include "game/enemies/EnmyManageNew.h"

#include <string>

#include "game/enemies/Appearance.h"
#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"

namespace {
constexpr float kEntryInterval = 4.0f;
// From the draw: first effect after 2 s, second 1.5 s later, the enemy 0.3 s after.
constexpr double kDrawToFirstEffect = 2.0;
constexpr double kFirstToSecondEffect = 1.5;
constexpr double kSecondEffectToEnemy = 0.3;
// The draws pick among the first eight entries of each pool.
constexpr int kDrawValues = 8;
}  // namespace

void EnmyManageNew::describe(kip::Describe& d) {
  d.setting("EnmyAmnt", EnmyAmnt);
  for (int k = 0; k < kSlots; ++k) {
    const std::string n = std::to_string(k);
    d.setting(("Enmy" + n).c_str(), Enmy[k]).setting(("Posit" + n).c_str(), Posit[k]);
  }
  d.setting("enmiesList", enmiesList).setting("PositList", PositList);
  d.setting("Exploi_EnmyApp", Exploi_EnmyApp).setting("Effec_EnmyApp", Effec_EnmyApp);
  d.state("rndInt", rndInt).state("thsEnmy", thsEnmy).state("thsPosit", thsPosit);
  d.operation("SpnEnmy", &EnmyManageNew::SpnEnmy)
      .operation("EnmyAppFX", &EnmyManageNew::EnmyAppFX)
      .operation("FXApp", &EnmyManageNew::FXApp)
      .operation("EnApp", &EnmyManageNew::EnApp);
}

void EnmyManageNew::start() {
  // spnTmr is left alone: it carries over from the previous stage (or a death's reset).
  currEnmySpnd = 0;
  fstEnmySpnd = false;
  for (const auto& e : Enmy) enmiesList.push_back(e);
  for (const auto& p : Posit) PositList.push_back(p);
}

void EnmyManageNew::update() {
  if (!AppManager::inPly) return;
  if (currEnmySpnd == 0 && !fstEnmySpnd) {
    fstEnmySpnd = true;
    invoke("SpnEnmy", 0.0);
  }
  if (currEnmySpnd >= EnmyAmnt) return;
  spnTmr += engine().deltaTime();
  // Later rounds fill the stage sooner.
  if (spnTmr > kEntryInterval * AppManager::rndTmMul()) {
    spnTmr = 0;
    invoke("SpnEnmy", 0.0);
  }
}

void EnmyManageNew::SpnEnmy() {
  // The pools always hold at least the eight slots, so both draws land inside them.
  rndInt = engine().random().range(0, kDrawValues);
  thsEnmy = enmiesList[rndInt];
  rndInt = engine().random().range(0, kDrawValues);
  thsPosit = PositList[rndInt];
  invoke("EnmyAppFX", kDrawToFirstEffect);
}

void EnmyManageNew::EnmyAppFX() {
  if (AppManager::inPly && !game::appearAt(engine(), Exploi_EnmyApp, thsPosit)) return;
  invoke("FXApp", kFirstToSecondEffect);
}

void EnmyManageNew::FXApp() {
  if (AppManager::inPly && !game::appearAt(engine(), Effec_EnmyApp, thsPosit, game::kSecondEffectZ)) return;
  invoke("EnApp", kSecondEffectToEnemy);
}

void EnmyManageNew::EnApp() {
  // The count is of finished chains, not of enemies: it rises out of play too.
  if (AppManager::inPly && !game::appearAt(engine(), thsEnmy, thsPosit)) return;
  currEnmySpnd += 1;
}
