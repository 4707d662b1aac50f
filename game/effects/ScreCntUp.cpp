#include "game/effects/ScreCntUp.h"

#include <algorithm>
#include <cmath>

#include "game/effects/Motion.h"
#include "game/player/UI_TextManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

void ScreCntUp::describe(kip::Describe& d) {
  d.setting("tme", tme);
  d.state("shwn", shwn).state("to", to);
}

void ScreCntUp::start() {
  // A stage starts showing the score the game has, not climbing to it.
  shwn = frm = to = UI_TextManager::presScre;
  age = 0;
  object().look().text.reset();
}

void ScreCntUp::update() {
  const int score = UI_TextManager::presScre;
  kip::Look& look = object().look();
  // Down (a new game) or with motion reduced, the number is simply the score.
  if (score < shwn || tme <= 0 || motion::reduced(engine())) {
    shwn = frm = to = score;
    look.text.reset();
    return;
  }
  if (score != to) {
    frm = shwn;
    to = score;
    age = 0;
  }
  if (shwn == to) return;
  age += engine().deltaTime();
  // Fast at first and settling onto the new value.
  const float u = std::min(1.0f, age / tme);
  const float eased = 1.0f - (1.0f - u) * (1.0f - u);
  shwn = u >= 1.0f ? to : frm + static_cast<int>(std::floor(static_cast<float>(to - frm) * eased));
  if (shwn == to) look.text.reset();
  else look.text = UI_TextManager::format(shwn);
}
