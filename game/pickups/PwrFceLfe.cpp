#include "game/pickups/PwrFceLfe.h"

#include <cmath>

#include "platform/core/PortableMath.h"
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/physics/PhysicsWorld.h"

void PwrFceLfe::describe(kip::Describe& d) {
  d.setting("pwrTm", pwrTm).setting("blnkTm", blnkTm).setting("blnkRte", blnkRte).setting("blnkSprt", blnkSprt);
  d.setting("edgeGap", edgeGap);
  d.state("endTm", endTm).state("held", held);
}

void PwrFceLfe::start() {
  const auto now = static_cast<float>(engine().time());
  if (pwrEndTm <= now) pwrEndTm = now + pwrTm;
  endTm = pwrEndTm;
  held = heldEnemy() != nullptr;
  if (kip::SpritePart* s = object().sprite()) baseSprt = s->name;
  findArena();
}

void PwrFceLfe::fixedUpdate() {
  // Before the physics step, so the player's touch is tested where the enemy is now.
  if (kip::Object* enemy = heldEnemy()) keepOnEnemy(*enemy);
}

void PwrFceLfe::update() {
  kip::Object* enemy = heldEnemy();
  held = held || enemy;
  const double now = engine().time();
  // The stage manager takes the enemy out of its face when the power mode ends; an empty face
  // would be a free pickup with nothing behind it. A face that never held one goes at the end.
  if (!enemy && (held || now >= endTm)) {
    engine().destroy(&object());
    return;
  }
  // After the movers' steps of this frame, so the face is drawn on the enemy.
  if (enemy) keepOnEnemy(*enemy);
  blink(now);
}

kip::Object* PwrFceLfe::heldEnemy() const {
  for (kip::Object* child : object().children())
    if (child->tag() == "Enmy_PwrActv") return child;
  return nullptr;
}

namespace {

// Half the width and height of the box around a static shape.
kip::Vec2 halfExtent(const kip::StaticShape& s) {
  if (s.shape == kip::ColliderShape::Circle) return {s.radius, s.radius};
  const float a = s.angleDegrees * 3.14159265f / 180.0f;
  const float c = std::fabs(kip::portableCos(a)), n = std::fabs(kip::portableSin(a));
  return {0.5f * (s.size.x * c + s.size.y * n), 0.5f * (s.size.x * n + s.size.y * c)};
}

}  // namespace

void PwrFceLfe::findArena() {
  // Each border is the solid static shape nearest to its object among those that cover the
  // object's place: its face towards the stage is the arena's edge on that side. A border with no
  // solid shape of its own sets no limit, rather than borrowing a platform's.
  const std::vector<kip::StaticShape> shapes = engine().physics().staticSolidShapes();
  auto nearest = [&](const char* tag) -> const kip::StaticShape* {
    const kip::Object* border = engine().findWithTag(tag);
    if (!border) return nullptr;
    const kip::Vec2 at = border->position().xy();
    const kip::StaticShape* best = nullptr;
    float bestDist = std::numeric_limits<float>::max();
    for (const auto& s : shapes) {
      const kip::Vec2 off = s.center - at, half = halfExtent(s);
      if (std::fabs(off.x) > half.x || std::fabs(off.y) > half.y) continue;
      const float d = off.length();
      if (d < bestDist) bestDist = d, best = &s;
    }
    return best;
  };
  if (const auto* s = nearest("BorderLft")) arena.left = s->center.x + halfExtent(*s).x + edgeGap;
  if (const auto* s = nearest("BorderRgt")) arena.right = s->center.x - halfExtent(*s).x - edgeGap;
  if (const auto* s = nearest("BorderBtm")) arena.bottom = s->center.y + halfExtent(*s).y + edgeGap;
  if (const auto* s = nearest("BorderTp")) arena.top = s->center.y - halfExtent(*s).y - edgeGap;
}

void PwrFceLfe::keepOnEnemy(kip::Object& enemy) {
  kip::Vec3 at = enemy.position();
  kip::Vec2 v = enemy.body() ? enemy.body()->velocity() : kip::Vec2{};
  const kip::Vec2 before = v;
  // A border turns the enemy back as a wall would, without the push a solid contact gives.
  if (arena.left && at.x < *arena.left) at.x = *arena.left, v.x = std::fabs(v.x);
  if (arena.right && at.x > *arena.right) at.x = *arena.right, v.x = -std::fabs(v.x);
  if (arena.bottom && at.y < *arena.bottom) at.y = *arena.bottom, v.y = std::fabs(v.y);
  if (arena.top && at.y > *arena.top) at.y = *arena.top, v.y = -std::fabs(v.y);
  if (enemy.body() && !(v == before)) enemy.body()->setVelocity(v);

  const kip::Vec3 face = object().position();
  if (face.x != at.x || face.y != at.y) object().setPosition(kip::Vec3{at.x, at.y, face.z});
  // Moving the face carried the enemy with it; put it back where it is in the world.
  const kip::Vec3 now = enemy.position();
  if (!(now == at)) enemy.setPosition(at);
}

void PwrFceLfe::blink(double now) {
  const double left = endTm - now;
  if (left > blnkTm || !blnkSprt || baseSprt.empty()) return;
  // The warning sprite first, so that the last second starts with a change the player sees.
  // Counted in a double: a blink rate from data can make the count too large for any integer.
  const double phase = std::floor((blnkTm - left) * blnkRte);
  const std::string& want = std::fmod(phase, 2.0) == 0 ? blnkSprt.name : baseSprt;
  if (object().sprite()->name != want) object().setSprite(want);
}
