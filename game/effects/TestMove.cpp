/*
 * Drifts at 1 unit a second from where it starts, and judges what enters by tag alone.
 */
#include "game/effects/TestMove.h"

#include "game/effects/EffectTweens.h"
#include "platform/engine/Engine.h"

void TestMove::start() {
  engine().tween(object(), kip::TweenKind::MoveBy, {{"x", 2}, {"time", 2}, {"easetype", effects::kLinear}});
}

void TestMove::onTriggerEnter(kip::Object& other) {
  if (other.tag() == "Enmy0") engine().destroy(&other);
}
