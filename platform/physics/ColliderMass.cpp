#include "platform/physics/ColliderMass.h"

#include <numbers>

namespace kip {
namespace {

float areaOf(const ColliderDesc& c) {
  if (c.shape == ColliderShape::Circle) return std::numbers::pi_v<float> * c.radius * c.radius;
  return c.size.x * c.size.y;
}

// Second moment of area about the shape's own centre.
float polarMomentOf(const ColliderDesc& c) {
  const float area = areaOf(c);
  if (c.shape == ColliderShape::Circle) return 0.5f * area * c.radius * c.radius;
  return area * (c.size.x * c.size.x + c.size.y * c.size.y) / 12.0f;
}

}  // namespace

MassProperties massProperties(float mass, const std::vector<ColliderDesc>& colliders) {
  MassProperties out;
  out.mass = mass;
  float totalArea = 0.0f;
  Vec2 weighted;
  float moment = 0.0f;
  for (const ColliderDesc& c : colliders) {
    const float area = areaOf(c);
    totalArea += area;
    weighted = weighted + c.offset * area;
    moment += polarMomentOf(c) + area * (c.offset.x * c.offset.x + c.offset.y * c.offset.y);
  }
  // A body without colliders is a point mass at its origin: it cannot be spun.
  if (totalArea <= 0.0f) return out;
  const float density = mass / totalArea;
  out.center = weighted * (1.0f / totalArea);
  out.inertiaAboutOrigin = moment * density;
  return out;
}

}  // namespace kip
