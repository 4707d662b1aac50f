#include "game/player/Kip_DethSequ.h"

#include "platform/engine/Engine.h"

namespace {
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
  using kip::Ease;
  using kip::TweenKind;
  using kip::TweenRequest;
  engine().tween(self, TweenRequest::make(TweenKind::RotateBy).withZ(19.5f).over(1.0f).eased(Ease::InOutCirc));
  engine().tween(self, TweenRequest::make(TweenKind::RotateTo).withZ(180.0f).over(0.0f).after(1.0001f).eased(Ease::Linear));
  engine().tween(self, TweenRequest::make(TweenKind::FadeTo).withAlpha(0.0f).over(1.0f).after(static_cast<float>(kRunStart)).eased(Ease::Linear));
  // Down along its own axes: upside down, that is up on the screen.
  engine().tween(self, TweenRequest::make(TweenKind::MoveBy).withY(-0.5f).over(1.0f).after(static_cast<float>(kRunStart)).eased(Ease::Linear));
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
