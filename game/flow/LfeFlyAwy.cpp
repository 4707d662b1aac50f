/*
 * Runs a fade and a rise side by side on its own object.
 */
#include "game/flow/LfeFlyAwy.h"

#include "platform/engine/Engine.h"

namespace {
constexpr int kLinear = 21;
constexpr int kNoLoop = 0;
}  // namespace

void LfeFlyAwy::describe(kip::Describe& d) { d.setting("tme", tme); }

void LfeFlyAwy::start() {
  // The fade takes 1 s whatever tme is; with tme at 2, the second half of the rise is unseen.
  engine().tween(object(), kip::TweenKind::FadeTo, {{"a", 0}, {"time", 1}, {"easetype", kLinear}, {"looptype", kNoLoop}});
  engine().tween(object(), kip::TweenKind::MoveBy,
                 {{"y", 1.0}, {"time", tme}, {"easetype", kLinear}, {"looptype", kNoLoop}});
}
