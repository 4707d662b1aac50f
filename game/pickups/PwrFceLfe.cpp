#include "game/pickups/PwrFceLfe.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

void PwrFceLfe::describe(kip::Describe& d) {
  d.setting("pwrTm", pwrTm).setting("blnkTm", blnkTm).setting("blnkRte", blnkRte).setting("blnkSprt", blnkSprt);
  d.state("endTm", endTm).state("held", held);
}

void PwrFceLfe::start() {
  const auto now = static_cast<float>(engine().time());
  if (pwrEndTm <= now) pwrEndTm = now + pwrTm;
  endTm = pwrEndTm;
  held = holdsEnemy();
  if (kip::SpritePart* s = object().sprite()) baseSprt = s->name;
}

void PwrFceLfe::update() {
  const bool holding = holdsEnemy();
  held = held || holding;
  const double now = engine().time();
  // The stage manager takes the enemy out of its face when the power mode ends; an empty face
  // would be a free pickup with nothing behind it. A face that never held one goes at the end.
  if (!holding && (held || now >= endTm)) {
    engine().destroy(&object());
    return;
  }
  blink(now);
}

bool PwrFceLfe::holdsEnemy() const {
  for (const kip::Object* child : object().children())
    if (child->tag() == "Enmy_PwrActv") return true;
  return false;
}

void PwrFceLfe::blink(double now) {
  const double left = endTm - now;
  if (left > blnkTm || !blnkSprt || baseSprt.empty()) return;
  // The warning sprite first, so that the last second starts with a change the player sees.
  const auto phase = static_cast<long>(std::floor((blnkTm - left) * blnkRte));
  const std::string& want = phase % 2 == 0 ? blnkSprt.name : baseSprt;
  if (object().sprite()->name != want) object().setSprite(want);
}
