#include "game/effects/PlatfmMve.h"

#include "platform/engine/Engine.h"

void PlatfmMve::describe(kip::Describe& d) { d.setting("TargPs", TargPs); }

void PlatfmMve::start() {
  if (!TargPs) return;
  // A tween of no length: the object stands at the marker from the first tween update on.
  engine().tween(object(), kip::TweenKind::MoveTo, {{"position", TargPs->position()}, {"time", 0}});
}
