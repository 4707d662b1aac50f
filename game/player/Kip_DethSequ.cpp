#include "game/player/Kip_DethSequ.h"

#include "platform/engine/Engine.h"

namespace {
constexpr int kEaseInOutCirc = 20;
constexpr int kLinear = 21;
// The sprite run starts as the fade does, a hair after the spin has been squared to 180°.
constexpr double kRunStart = 1.01;
constexpr double kSpriteStep = 0.33;
constexpr double kLastSpriteTime = 0.5;
}  // namespace

void Kip_DethSequ::describe(kip::Describe& d) {
  d.setting("sprt0", sprt0).setting("sprt1", sprt1).setting("sprt2", sprt2);
  d.operation("Spr0", &Kip_DethSequ::Spr0).operation("Spr1", &Kip_DethSequ::Spr1).operation("Spr2", &Kip_DethSequ::Spr2);
}

void Kip_DethSequ::start() {
  kip::Object& self = object();
  // 19.5 turns leave Kip upside down; the rotate-to then removes whatever the easing left over.
  engine().tween(self, kip::TweenKind::RotateBy, {{"z", 19.5}, {"time", 1.0}, {"easetype", kEaseInOutCirc}});
  engine().tween(self, kip::TweenKind::RotateTo, {{"z", 180.0}, {"time", 0.0}, {"delay", 1.0001}, {"easetype", kLinear}});
  engine().tween(self, kip::TweenKind::FadeTo, {{"a", 0.0}, {"time", 1.0}, {"delay", kRunStart}, {"easetype", kLinear}});
  // Down along its own axes: upside down, that is up on the screen.
  engine().tween(self, kip::TweenKind::MoveBy, {{"y", -0.5}, {"time", 1.0}, {"delay", kRunStart}, {"easetype", kLinear}});
  invoke("Spr0", kRunStart);
}

void Kip_DethSequ::show(const kip::SpriteRef& sprite) {
  if (sprite) object().setSprite(sprite.name);
}

void Kip_DethSequ::Spr0() {
  show(sprt0);
  invoke("Spr1", kSpriteStep);
}

void Kip_DethSequ::Spr1() {
  show(sprt1);
  invoke("Spr2", kSpriteStep);
}

void Kip_DethSequ::Spr2() {
  show(sprt2);
  engine().destroy(&object(), kLastSpriteTime);
}
