#include "game/enemies/Enmy1_Ctrl.h"

#include "platform/engine/Engine.h"
#include "platform/pathfind/PathAgent.h"

namespace {
// Below this the enemy counts as heading left, so one standing still looks left.
constexpr float kTurnSpeed = 0.01f;
}

void Enmy1_Ctrl::describe(kip::Describe& d) {
  d.setting("spr_L", spr_L).setting("spr_R", spr_R).setting("Eye_L", Eye_L).setting("Eye_R", Eye_R);
  d.state("isGngLft", isGngLft);
}

void Enmy1_Ctrl::start() {
  rigBdy = object().body();
  if (!Eye_R) return;
  Eye_R->setActive(false);
  aiPath = object().getComponentInParent<kip::PathAgent>();
}

void Enmy1_Ctrl::update() {
  if (!aiPath) return;
  if (aiPath->desiredVelocity().x <= kTurnSpeed && !isGngLft) {
    isGngLft = true;
    if (!spr_L || !Eye_L || !Eye_R) return;
    object().setSprite(spr_L.name);
    Eye_L->setActive(true);
    Eye_R->setActive(false);
  }
  if (aiPath->desiredVelocity().x >= kTurnSpeed && isGngLft) {
    isGngLft = false;
    if (!spr_R || !Eye_L || !Eye_R) return;
    object().setSprite(spr_R.name);
    Eye_L->setActive(false);
    Eye_R->setActive(true);
  }
  // Hidden inside a power face, the enemy takes its eyes with it; they come back facing its way.
  if (!Eye_L || !Eye_R) return;
  const bool drawn = object().sprite() && object().sprite()->visible;
  Eye_L->setActive(drawn && isGngLft);
  Eye_R->setActive(drawn && !isGngLft);
}
