#pragma once
// What a rigid body is made of when it is created. Colliders are added to it afterwards.
#include <cstdint>

#include "platform/core/Math.h"

namespace kip {

// 0 never names a body, so a default-initialised id reads as "none".
using BodyId = std::uint32_t;

enum class BodyType {
  Static,     // never moves unless teleported; walls and floors
  Kinematic,  // moved by its velocity or by code, pushed by nothing, ignores forces and gravity
  Dynamic,    // moved by forces, gravity and contacts
};

struct BodyDesc {
  BodyType type = BodyType::Dynamic;
  Vec2 position;
  float angleDegrees = 0.0f;
  Vec2 velocity;
  float gravityScale = 1.0f;
  // Taken as it is, whatever the colliders' sizes: designers tune mass directly.
  float mass = 1.0f;
  // Fraction of speed lost per second, as linear damping: v' = v / (1 + dt * linearDrag).
  float linearDrag = 0.0f;
  bool fixedRotation = true;
};

}  // namespace kip
