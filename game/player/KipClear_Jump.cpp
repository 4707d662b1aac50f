/*
 * Hands the whole bounce to one looping tween at start, with no per-frame step.
 */
#include "game/player/KipClear_Jump.h"

#include "platform/engine/Engine.h"

void KipClear_Jump::describe(kip::Describe& d) { d.setting("yAmnt", yAmnt).setting("tme", tme); }

void KipClear_Jump::start() {
  // PingPong plays the leg backwards too, so a full bounce takes twice tme: 0.5 gives 1 s.
  engine().tween(object(), kip::TweenRequest::make(kip::TweenKind::MoveBy)
                               .withY(yAmnt)
                               .over(tme)
                               .eased(kip::Ease::Linear)
                               .looping(kip::LoopType::PingPong));
}
