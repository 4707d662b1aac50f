#include "game/flow/BtnPrssd.h"

#include "platform/engine/Engine.h"

void BtnPrssd::describe(kip::Describe& d) {
  d.setting("prsdScal", prsdScal).setting("prsdDark", prsdDark);
  d.state("held", held);
}

void BtnPrssd::update() {
  kip::Object& o = object();
  const kip::ButtonPart* b = o.button();
  const bool down = b && b->pressedInside && engine().input().primaryHeld();
  if (down == held) return;
  held = down;
  // The look at the press is put back at the release, so other effects on the button keep theirs.
  if (held) {
    upScale = o.localScale();
    upColor = o.color().value_or(kip::Color{});
    o.setLocalScale({upScale.x * prsdScal, upScale.y * prsdScal, upScale.z});
    if (o.color()) o.setColor({upColor.r * prsdDark, upColor.g * prsdDark, upColor.b * prsdDark, upColor.a});
  } else {
    o.setLocalScale(upScale);
    if (o.color()) o.setColor(upColor);
  }
}
