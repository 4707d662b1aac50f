#include "game/effects/ScrnShk.h"

#include <cmath>

#include "game/effects/Motion.h"
#include "platform/engine/Engine.h"

void ScrnShk::describe(kip::Describe& d) {
  d.setting("amt", amt).setting("tme", tme);
  d.state("age", age).state("shkng", shkng);
}

void ScrnShk::start() {
  age = 0;
  shkng = tme > 0 && !motion::reduced(engine());
}

void ScrnShk::update() {
  if (!shkng) return;
  age += engine().deltaTime();
  if (age >= tme) {
    shkng = false;
    engine().setViewShake({0, 0});
    return;
  }
  // Two unrelated frequencies so it rattles rather than circles; the square of what is left
  // makes the knock sharp and the settling soft. No random draws: those belong to the game.
  const float left = 1.0f - age / tme;
  const float a = amt * left * left;
  engine().setViewShake({a * std::sin(age * 71.0f), a * std::cos(age * 53.0f)});
}
