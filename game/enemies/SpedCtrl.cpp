#include "game/enemies/SpedCtrl.h"

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/pathfind/PathAgent.h"

namespace {
constexpr double kSpreadDelay = 0.01;
constexpr float kSpread = 0.05f;
}  // namespace

void SpedCtrl::describe(kip::Describe& d) { d.operation("RndmMaxSpd", &SpedCtrl::RndmMaxSpd); }

void SpedCtrl::start() {
  aiPath = object().getComponent<kip::PathAgent>();
  invoke("RndmMaxSpd", kSpreadDelay);
}

void SpedCtrl::RndmMaxSpd() {
  if (!aiPath) return;
  // The template's top speed, quickened in later rounds, then spread a little per enemy.
  const float m = aiPath->maxSpeed * AppManager::rndSpdMul();
  aiPath->maxSpeed = engine().random().range(m - kSpread, m + kSpread);
}

void SpedCtrl::update() {
  if (!aiPath) return;
  // Runs before the stage manager, which lowers plyrDeth in its own step (see execution orders).
  if (AppManager::StgClr) aiPath->maxSpeed = 0;
  if (AppManager::plyrDeth) aiPath->maxSpeed = 0;
}
