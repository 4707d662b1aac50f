#pragma once
// One shape attached to a body: solid, or a trigger that only reports overlaps.
#include <cstdint>

#include "platform/core/Math.h"

namespace kip {

// 0 never names a collider.
using ColliderId = std::uint32_t;

enum class ColliderShape { Circle, Box };

struct ColliderDesc {
  ColliderShape shape = ColliderShape::Box;
  Vec2 offset;                // from the body's origin, in the body's frame
  float radius = 0.5f;        // circles only
  Vec2 size{1.0f, 1.0f};      // boxes only: full width and height
  bool trigger = false;       // overlaps are reported, nothing is pushed
  bool enabled = true;        // a disabled collider touches nothing
  float friction = 0.4f;
  float bounciness = 0.0f;    // 0 = dead stop, 1 = perfectly elastic
};

}  // namespace kip
