/*
 * Turns the flags into up to three engine tweens at start and does nothing afterwards; with no
 * flag set the scale is left alone.
 */
#include "game/effects/MyScaleEffect.h"

#include "game/effects/EffectTweens.h"
#include "platform/engine/Engine.h"

void MyScaleEffect::describe(kip::Describe& d) {
  d.setting("time", time)
      .setting("scalAll", scalAll)
      .setting("scalOnlyX", scalOnlyX)
      .setting("scalOnlyY", scalOnlyY)
      .setting("xScal", xScal)
      .setting("yScal", yScal)
      .setting("dly", dly);
}

void MyScaleEffect::start() {
  // Each flag set starts its own tween, in this order.
  if (scalAll)
    engine().tween(object(), kip::TweenKind::ScaleBy,
                   {{"x", xScal}, {"y", yScal}, {"time", time}, {"easetype", effects::kLinear},
                    {"looptype", effects::kPingPong}});
  // Here xScal is a target, not a factor: from an x scale of 2, an xScal of 3 ends at 3, where the
  // pulse would swing to 6.
  if (scalOnlyX)
    engine().tween(object(), kip::TweenKind::ScaleTo,
                   {{"x", xScal}, {"time", time}, {"delay", dly}, {"easetype", effects::kLinear}});
  if (scalOnlyY)
    engine().tween(object(), kip::TweenKind::ScaleTo,
                   {{"y", yScal}, {"time", time}, {"delay", dly}, {"easetype", effects::kLinear}});
}
