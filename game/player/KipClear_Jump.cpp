#include "game/player/KipClear_Jump.h"

#include "platform/engine/Engine.h"

namespace {
constexpr int kLinear = 21;
constexpr int kPingPong = 2;
}  // namespace

void KipClear_Jump::describe(kip::Describe& d) { d.setting("yAmnt", yAmnt).setting("tme", tme); }

void KipClear_Jump::start() {
  engine().tween(object(), kip::TweenKind::MoveBy,
                 {{"y", yAmnt}, {"time", tme}, {"easetype", kLinear}, {"looptype", kPingPong}});
}
