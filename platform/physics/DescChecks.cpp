/*
 * Checks the numbers handed to the physics world and throws on the first one that breaks its rule.
 * The desc checks go through a description field by field using the small number checks, and a
 * failure ends in reject, so a caller with several bad fields hears of one at a time. Values are
 * never clamped or changed. PhysicsWorld calls these before it touches its bodies, so a rejected
 * call leaves the world as it was.
 */
#include "platform/physics/DescChecks.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kip {
namespace {

// A zero mass in createBody reads "PhysicsWorld::createBody: mass must be positive (got 0)".
[[noreturn]] void reject(const char* call, const char* field, const std::string& rule,
                         const std::string& got) {
  std::ostringstream message;
  message << "PhysicsWorld::" << call << ": " << field << " " << rule << " (got " << got << ")";
  throw std::invalid_argument(message.str());
}

std::string text(float value) {
  // A stream keeps tiny values readable: 1e-7 prints as 1e-07, where std::to_string would give
  // 0.000000.
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string text(Vec2 value) { return text(value.x) + ", " + text(value.y); }

void checkPositive(const char* call, const char* field, float value) {
  // Zero fails here; the isfinite test is what stops infinity, which would pass the comparison.
  if (!(std::isfinite(value) && value > 0.0f)) reject(call, field, "must be positive", text(value));
}

}  // namespace

void checkNotNegative(const char* call, const char* field, float value) {
  if (!(std::isfinite(value) && value >= 0.0f)) {
    reject(call, field, "must be zero or more", text(value));
  }
}

void checkFinite(const char* call, const char* field, float value) {
  if (!std::isfinite(value)) reject(call, field, "must be a finite number", text(value));
}

void checkFinite(const char* call, const char* field, Vec2 value) {
  if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
    reject(call, field, "must be finite", text(value));
  }
}

void checkBodyDesc(const char* call, const BodyDesc& desc) {
  // A cast integer can hold a value outside the enum, and toB2 would turn it into a dynamic body.
  if (desc.type != BodyType::Static && desc.type != BodyType::Kinematic &&
      desc.type != BodyType::Dynamic) {
    reject(call, "type", "must be Static, Kinematic or Dynamic",
           std::to_string(static_cast<int>(desc.type)));
  }
  checkFinite(call, "position", desc.position);
  checkFinite(call, "angleDegrees", desc.angleDegrees);
  checkFinite(call, "velocity", desc.velocity);
  checkFinite(call, "gravityScale", desc.gravityScale);
  // Only a dynamic body's mass takes part in the simulation; the others keep it for show.
  if (desc.type == BodyType::Dynamic) {
    checkPositive(call, "mass", desc.mass);
  } else {
    checkNotNegative(call, "mass", desc.mass);
  }
  checkNotNegative(call, "linearDrag", desc.linearDrag);
}

void checkColliderDesc(const char* call, const ColliderDesc& desc) {
  checkFinite(call, "offset", desc.offset);
  // Only the fields of the chosen shape are checked, so a box may carry any radius.
  if (desc.shape == ColliderShape::Circle) {
    checkPositive(call, "radius", desc.radius);
  } else if (desc.shape == ColliderShape::Box) {
    checkPositive(call, "size.x", desc.size.x);
    checkPositive(call, "size.y", desc.size.y);
  } else {
    reject(call, "shape", "must be Circle or Box", std::to_string(static_cast<int>(desc.shape)));
  }
  checkNotNegative(call, "friction", desc.friction);
  // There is no upper limit: 1.5 passes.
  checkNotNegative(call, "bounciness", desc.bounciness);
}

}  // namespace kip
