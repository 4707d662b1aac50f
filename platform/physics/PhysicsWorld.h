#pragma once
// The physics world: bodies, their colliders, one fixed step at a time, and the contact events
// each step produced. Built on Box2D, which stays out of this header.
//
// Bodies are known to their owner only through the 64-bit user id given at creation; every
// event names the user ids of both parties so the engine can hand it to each of them.
//
// Unknown ids (0, or a body or collider already destroyed) are harmless: getters return zero
// values and setters do nothing. Values that make no physical sense (a negative radius, a NaN
// position, ...) throw std::invalid_argument naming the call and the field.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/physics/BodyDesc.h"
#include "platform/physics/ColliderDesc.h"
#include "platform/physics/ContactEvent.h"

namespace kip {

// A solid collider of a static body, placed in the world: what the lay of the land is made of.
struct StaticShape {
  ColliderShape shape = ColliderShape::Box;
  Vec2 center;                // world position of the shape's centre
  float angleDegrees = 0.0f;  // the body's angle; boxes only
  float radius = 0.0f;        // circles only
  Vec2 size;                  // boxes only: full width and height
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(Vec2 gravity = {0.0f, -9.81f});
  ~PhysicsWorld();
  // Box2D's contact listener points back into the world, so a world stays where it was made.
  // Hold it in a std::unique_ptr to replace it (a new scene gets a new world).
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  BodyId createBody(const BodyDesc& desc, std::uint64_t user);
  // Overlaps the body had end with TriggerExit events, buffered for the next takeEvents().
  void destroyBody(BodyId body);

  // Returns 0 when the body is unknown.
  ColliderId addCollider(BodyId body, const ColliderDesc& desc);
  void setColliderEnabled(ColliderId collider, bool enabled);
  bool colliderEnabled(ColliderId collider) const;
  void setColliderTrigger(ColliderId collider, bool trigger);
  bool colliderTrigger(ColliderId collider) const;

  Vec2 velocity(BodyId body) const;
  void setVelocity(BodyId body, Vec2 velocity);
  float gravityScale(BodyId body) const;
  void setGravityScale(BodyId body, float scale);
  // The mass from the body's desc, whatever its type.
  float mass(BodyId body) const;
  // Acts over the next step only, as Δv = F·dt/m; forces added between two steps add up.
  // Static and kinematic bodies ignore forces.
  void addForce(BodyId body, Vec2 force);

  Vec2 position(BodyId body) const;
  float angleDegrees(BodyId body) const;
  // Teleport: the body is placed there, contacts catch up on the next step.
  void setTransform(BodyId body, Vec2 position, float angleDegrees);

  // One fixed step of dt seconds (dt >= 0).
  void step(float dt);
  // The events buffered since the last call, in the order they happened.
  std::vector<ContactEvent> takeEvents();
  // The same into `out` (cleared first): a caller that hands the same list back each step, and
  // the world's own list, keep their storage, so the steps allocate nothing.
  void takeEvents(std::vector<ContactEvent>& out);
  // Events are waiting (most steps have none).
  bool hasEvents() const;

  std::size_t bodyCount() const;

  // The enabled, non-trigger colliders of every static body, in body creation order. Walls and
  // platforms are static, so this is the stage's solid ground (the path-finding grid reads it).
  std::vector<StaticShape> staticSolidShapes() const;

  // A world of its own to look ahead in: the same gravity, every static body with its solid
  // colliders (friction and bounciness as they are) under the same user ids, and a copy of
  // `body` as it stands now (place, velocity, gravity scale, drag, mass, solid colliders) whose
  // id goes to `copy`. Triggers and the other moving bodies stay out. Stepping it changes
  // nothing here. Null when `body` is unknown.
  std::unique_ptr<PhysicsWorld> lookAheadWorld(BodyId body, BodyId& copy) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kip
