/*
 * One tween, started once, does it all: with scalAmt 1.2 the object swings between 1 and 1.2 times
 * its starting size.
 */
#include "game/effects/MyThrb.h"

#include "game/effects/EffectTweens.h"
#include "platform/engine/Engine.h"

void MyThrb::describe(kip::Describe& d) { d.setting("scalAmt", scalAmt).setting("tme", tme); }

void MyThrb::start() {
  engine().tween(object(), kip::TweenKind::ScaleBy,
                 {{"x", scalAmt}, {"y", scalAmt}, {"time", tme}, {"easetype", effects::kLinear},
                  {"looptype", effects::kPingPong}});
}
