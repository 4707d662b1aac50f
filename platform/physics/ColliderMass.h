#pragma once
// Mass properties of a body from the mass its desc asks for and the shapes of its colliders.
// The mass is never derived from sizes; the shapes only decide where the centre of mass sits
// and how hard the body is to spin.
#include <vector>

#include "platform/core/Math.h"
#include "platform/physics/ColliderDesc.h"

namespace kip {

struct MassProperties {
  float mass = 0.0f;
  Vec2 center;                  // centre of mass in the body's frame
  float inertiaAboutOrigin = 0.0f;  // about the body's origin, as Box2D's b2MassData wants it
};

// Mass spread evenly over the area of all the colliders, enabled or not and solid or not, so
// that switching a collider at run time never changes how the body moves.
MassProperties massProperties(float mass, const std::vector<ColliderDesc>& colliders);

}  // namespace kip
