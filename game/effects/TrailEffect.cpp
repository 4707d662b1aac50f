#include "game/effects/TrailEffect.h"

#include "game/effects/EffectTweens.h"
#include "platform/engine/Engine.h"

void TrailEffect::describe(kip::Describe& d) {
  d.setting("Prefab_TrailObject", Prefab_TrailObject).setting("SpnIntrl", SpnIntrl);
  d.state("thisTrailObject", thisTrailObject).state("spnTmr", spnTmr);
}

void TrailEffect::update() {
  spnTmr += engine().deltaTime();
  if (!(spnTmr > SpnIntrl)) return;
  // What went past the interval is dropped: the trail keeps its spacing in frames, not in time.
  spnTmr = 0;
  kip::Object* copy = engine().instantiate(Prefab_TrailObject, object().position());
  if (!copy) return;
  thisTrailObject = copy->ref();
  engine().tween(*copy, kip::TweenKind::FadeTo, {{"a", 0}, {"time", 0.2f}, {"easetype", effects::kLinear}});
}
