#pragma once
// What a tween moves: the tween library's own view of an object, so that it needs nothing of the
// engine. The engine's objects are tween targets.
#include <optional>

#include "platform/core/Math.h"

namespace kip {

class TweenTarget {
 public:
  virtual Vec3 position() const = 0;  // world
  virtual void setPosition(Vec3 world) = 0;
  virtual Vec3 rotation() const = 0;  // world Euler degrees
  virtual void setRotation(Vec3 world) = 0;
  virtual Vec3 localRotation() const = 0;
  virtual void setLocalRotation(Vec3 local) = 0;
  virtual Vec3 localScale() const = 0;
  virtual void setLocalScale(Vec3 s) = 0;
  // A direction along the target's own axes, in the world.
  virtual Vec3 transformDirection(Vec3 local) const = 0;
  // The colour a fade changes; none for a target without one.
  virtual std::optional<Color> color() const = 0;
  virtual void setColor(Color c) = 0;

 protected:
  ~TweenTarget() = default;
};

}  // namespace kip
