#pragma once
// Small builders shared by the physics tests: a ball, a box, and ways to read event lists.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/physics/PhysicsWorld.h"

namespace kip::testkit {

constexpr float kStep = 0.02f;  // the game's fixed physics step
constexpr Vec2 kNoGravity{0.0f, 0.0f};

struct Part {
  BodyId body = 0;
  ColliderId collider = 0;
};

inline Part addBall(PhysicsWorld& world, std::uint64_t user, Vec2 at, float radius = 0.5f,
                    BodyDesc body = {}, ColliderDesc collider = {}) {
  body.position = at;
  collider.shape = ColliderShape::Circle;
  collider.radius = radius;
  const BodyId id = world.createBody(body, user);
  return {id, world.addCollider(id, collider)};
}

inline Part addStaticBox(PhysicsWorld& world, std::uint64_t user, Vec2 at, Vec2 size,
                         ColliderDesc collider = {}) {
  BodyDesc body;
  body.type = BodyType::Static;
  body.position = at;
  collider.shape = ColliderShape::Box;
  collider.size = size;
  const BodyId id = world.createBody(body, user);
  return {id, world.addCollider(id, collider)};
}

inline ColliderDesc triggerDesc() {
  ColliderDesc desc;
  desc.trigger = true;
  return desc;
}

// Names parameterised cases after their table row.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

// True when the event is about exactly these two users, in either order.
inline bool names(const ContactEvent& event, std::uint64_t a, std::uint64_t b) {
  return (event.userA == a && event.userB == b) || (event.userA == b && event.userB == a);
}

inline std::vector<ContactKind> kindsOf(const std::vector<ContactEvent>& events) {
  std::vector<ContactKind> kinds;
  for (const ContactEvent& e : events) kinds.push_back(e.kind);
  return kinds;
}

// Steps the world and gathers every event, as the engine's frame loop would.
inline std::vector<ContactEvent> run(PhysicsWorld& world, int steps) {
  std::vector<ContactEvent> all;
  for (int i = 0; i < steps; ++i) {
    world.step(kStep);
    for (const ContactEvent& e : world.takeEvents()) all.push_back(e);
  }
  return all;
}

}  // namespace kip::testkit
