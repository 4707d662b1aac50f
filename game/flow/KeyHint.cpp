/*
 * Compares the engine's keyboard state with `shown` each frame and rescales the text on a change.
 */
#include "game/flow/KeyHint.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"

void KeyHint::describe(kip::Describe& d) { d.state("shown", shown); }

void KeyHint::start() {
  scale = object().localScale();
  // Matches the still unfolded text, so show(true) returns early and only show(false) folds it.
  shown = true;
  show(engine().input().keyboardKnown());
}

void KeyHint::update() {
  if (engine().input().keyboardKnown() != shown) show(!shown);
}

void KeyHint::show(bool on) {
  if (on == shown) return;
  shown = on;
  object().setLocalScale(on ? scale : kip::Vec3{scale.x, 0, scale.z});
  engine().trace().event("hint", {{"name", object().name()}, {"shown", on}});
}
