#include "game/effects/LndSqsh.h"

#include <cmath>

#include "game/effects/Motion.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

void LndSqsh::describe(kip::Describe& d) {
  d.setting("amt", amt).setting("tme", tme).setting("hlfHt", hlfHt).setting("minFll", minFll);
  d.state("lstVy", lstVy).state("age", age).state("sqshng", sqshng);
}

void LndSqsh::start() {
  sqshng = false;
  object().look().scale = {1, 1};
  object().look().offset = {0, 0};
}

void LndSqsh::fixedUpdate() {
  // Read before the step: by the time the landing is reported the player has already stopped him.
  if (kip::Body* body = object().body()) lstVy = body->velocity().y;
}

void LndSqsh::onContactBegin(kip::Object& other) {
  if (other.tag() != "Platform" && other.tag() != "BorderBtm") return;
  if (lstVy > -minFll || tme <= 0 || motion::reduced(engine())) return;
  age = 0;
  sqshng = true;
}

void LndSqsh::update() {
  if (!sqshng) return;
  age += engine().deltaTime();
  float k = 0;
  if (age >= tme) sqshng = false;
  else k = std::sin(3.14159265f * age / tme);  // out to the deepest and back
  kip::Look& look = object().look();
  look.scale = {1.0f + amt * k, 1.0f - amt * k};
  // Flattened about his centre he would float; keep his feet on the ground.
  look.offset = {0, -hlfHt * amt * k};
}
