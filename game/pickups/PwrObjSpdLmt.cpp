#include "game/pickups/PwrObjSpdLmt.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {
constexpr float kMaxSpeed = 6.0f;
constexpr double kPassThroughTime = 1.0;
}  // namespace

void PwrObjSpdLmt::describe(kip::Describe& d) { d.operation("EbleCol", &PwrObjSpdLmt::EbleCol); }

void PwrObjSpdLmt::start() {
  rigBdy = object().body();
  colli = object().circleCollider();
  if (colli) colli->setEnabled(false);
  invoke("EbleCol", kPassThroughTime);
}

// Once a frame: within a physics step the ball may still be faster until the next frame.
void PwrObjSpdLmt::update() {
  if (!rigBdy) return;
  const kip::Vec2 v = rigBdy->velocity();
  const float speed = v.length();
  if (speed > kMaxSpeed) rigBdy->setVelocity(v * (kMaxSpeed / speed));
}

void PwrObjSpdLmt::EbleCol() {
  if (colli) colli->setEnabled(true);
}
