/*
 * Turns one object a little every frame and, on a repeating call, drops crates that pop in to full
 * size and are destroyed after crateLife seconds.
 */
#include "game/sandbox/SbxDemo.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

void SbxDemo::describe(kip::Describe& d) {
  d.setting("spinner", spinner).setting("crate", crate).setting("dropEvery", dropEvery);
  d.setting("crateLife", crateLife).setting("spinSpeed", spinSpeed);
  d.state("dropped", dropped);
  d.operation("Drop", &SbxDemo::Drop);
}

void SbxDemo::start() { invokeRepeating("Drop", 0.5, dropEvery); }

void SbxDemo::update() {
  if (kip::Object* s = spinner.get()) {
    kip::Vec3 r = s->localRotation();
    r.z += spinSpeed * engine().deltaTime();
    s->setLocalRotation(r);
  }
}

void SbxDemo::Drop() {
  // Crates fall at a few places in turn, so that they land on different platforms.
  static constexpr float kColumns[] = {-5.0f, -1.5f, 2.0f, 5.5f};
  // The column is picked before dropped goes up, so crates fall at -5, -1.5, 2 and 5.5 and the
  // fifth is back at -5, each moved by up to half a unit either way.
  const float x = kColumns[dropped % 4] + engine().random().range(-0.5f, 0.5f);
  ++dropped;
  kip::Object* c = engine().instantiate(crate, kip::Vec3{x, 4.5f, 5.0f});
  if (!c) return;
  c->setLocalScale({0.2f, 0.2f, 1});
  engine().tween(*c, kip::TweenRequest::make(kip::TweenKind::ScaleTo).withX(1).withY(1).over(0.4f).eased(kip::Ease::OutBack));
  engine().destroy(c, crateLife);
}
