#include "game/pickups/BnsBorder.h"

#include "platform/engine/Engine.h"

namespace {
constexpr int kEaseOutQuart = 7;
}

// Fifty turns about the upright axis: seen flat on, the object flips like a tossed coin.
void BnsBorder::start() {
  engine().tween(object(), kip::TweenKind::RotateBy, {{"y", 50}, {"time", 15}, {"easetype", kEaseOutQuart}});
}
