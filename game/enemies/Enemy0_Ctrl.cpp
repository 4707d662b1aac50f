#include "game/enemies/Enemy0_Ctrl.h"

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"

namespace {
constexpr float kLookPeriod = 2.0f;
}

void Enemy0_Ctrl::describe(kip::Describe& d) {
  d.setting("LookIntvl", LookIntvl).setting("mveSpd", mveSpd);
  d.state("plyr", plyr).state("plyrPos", plyrPos).state("step", step);
  d.operation("FndPlyr", &Enemy0_Ctrl::FndPlyr);
}

void Enemy0_Ctrl::start() {
  // Later rounds send the same enemies in faster.
  mveSpd *= AppManager::rndSpdMul();
  FndPlyr();
}

void Enemy0_Ctrl::FndPlyr() {
  kip::Object* player = engine().findWithTag("Player");
  plyr = player ? player->ref() : kip::ObjectRef{};
  // Without a player the old target point stays: the enemy finishes its last run.
  if (player) plyrPos = player->position().xy();
}

void Enemy0_Ctrl::update() {
  step = mveSpd * engine().deltaTime();
  const kip::Vec3 here = object().position();
  const kip::Vec2 to = plyrPos - here.xy();
  const float dist = to.length();
  const kip::Vec2 next = dist <= step ? plyrPos : here.xy() + to * (step / dist);
  object().setPosition({next.x, next.y, 0.0f});

  LookIntvl += engine().deltaTime();
  if (LookIntvl >= kLookPeriod) {
    LookIntvl = 0;
    FndPlyr();
  }
}
