#pragma once
// What both spawners' appearance chains do at each step: create one object from a template at a
// spawn point, optionally a little in front of it. Nothing when the template or the point is
// unset (or the point is gone), and the caller then ends its chain.
#include "platform/engine/Engine.h"

namespace game {

inline kip::Object* appearAt(kip::Engine& engine, const kip::TemplateRef& tpl, const kip::ObjectRef& point,
                             float zOffset = 0.0f) {
  if (!tpl || !point) return nullptr;
  const kip::Vec3 at = point->position();
  return engine.instantiate(tpl, kip::Vec3{at.x, at.y, at.z + zOffset});
}

// The second effect sits one unit in front of the first (smaller z is drawn in front).
constexpr float kSecondEffectZ = -1.0f;

}  // namespace game
