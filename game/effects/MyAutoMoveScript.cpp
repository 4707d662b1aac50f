#include "game/effects/MyAutoMoveScript.h"

#include "game/effects/EffectTweens.h"
#include "platform/engine/Engine.h"

void MyAutoMoveScript::describe(kip::Describe& d) {
  d.setting("mveToVect", mveToVect).setting("tme", tme).setting("dely", dely).setting("onlyMoveX", onlyMoveX);
}

void MyAutoMoveScript::start() {
  if (!onlyMoveX || !mveToVect) return;
  // The marker's x is taken now: a marker that moves later does not change where this goes.
  engine().tween(object(), kip::TweenKind::MoveTo,
                 {{"x", mveToVect->position().x}, {"time", tme}, {"delay", dely}, {"easetype", effects::kLinear}});
}
