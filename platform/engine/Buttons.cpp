// On-screen buttons: a press and a release both inside an object's button part run the
// operation bound to it, as clickButton does.
#include <cmath>

#include "platform/core/Screen.h"
#include "platform/engine/Engine.h"

namespace kip {

bool Engine::clickButton(Object& object) {
  ButtonPart* b = object.button();
  if (!b) return false;
  Object* target = b->target.empty() ? &object : findByName(b->target);
  if (!target) return false;
  Component* c = target->findComponent(b->component);
  if (!c) return false;
  bool ran = false;
  callback([&] { ran = c->callOperation(b->operation); });
  return ran;
}

void Engine::processButtons() {
  if (!input_.primaryPressed() && !input_.primaryReleased()) return;
  const Vec2 world = logicalToWorld(input_.pointer());
  std::vector<std::uint64_t> hit;
  for (const auto& [id, o] : objects_) {
    if (!o->button_ || !o->activeInHierarchy()) continue;
    const Vec3 c = o->position();
    const Vec3 s = o->lossyScale();
    const Vec2 half{o->button_->size.x * std::fabs(s.x) / 2, o->button_->size.y * std::fabs(s.y) / 2};
    // Scaled down to nothing (an effect that has yet to grow it), a button is not there to tap,
    // not even on the line it has shrunk to.
    if (half.x <= 0 || half.y <= 0) continue;
    const bool inside = std::fabs(world.x - c.x) <= half.x && std::fabs(world.y - c.y) <= half.y;
    if (input_.primaryPressed()) {
      o->button_->pressedInside = inside;
      if (inside) input_.claimGesture();
    }
    if (input_.primaryReleased()) {
      if (inside && o->button_->pressedInside) hit.push_back(id);
      o->button_->pressedInside = false;
    }
  }
  // A tap reaches the front-most button under it only, so a card or a view laid over the scene
  // keeps the scene's own buttons from firing through it. Front: the UI layer, then smaller z,
  // then the later object (drawn over an earlier one at the same depth).
  auto onUi = [](const Object& o) {
    return (o.image_ && o.image_->ui) || (o.sprite_ && o.sprite_->ui) || (o.text_ && o.text_->ui);
  };
  Object* front = nullptr;
  for (auto id : hit) {
    Object* o = findById(id);
    if (!o) continue;
    if (!front || onUi(*o) > onUi(*front) ||
        (onUi(*o) == onUi(*front) && o->position().z <= front->position().z))
      front = o;
  }
  if (front) clickButton(*front);
}

}  // namespace kip
