#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include "platform/physics/ColliderMass.h"
#include "platform/physics/ContactRecorder.h"
#include "platform/physics/DescChecks.h"

namespace kip {
namespace {

// Box2D's recommended solver effort; enough for stacked bodies at our 50 Hz step.
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;

constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;

b2Vec2 toB2(Vec2 v) { return {v.x, v.y}; }
Vec2 fromB2(const b2Vec2& v) { return {v.x, v.y}; }

b2BodyType toB2(BodyType type) {
  switch (type) {
    case BodyType::Static: return b2_staticBody;
    case BodyType::Kinematic: return b2_kinematicBody;
    case BodyType::Dynamic: break;
  }
  return b2_dynamicBody;
}

struct ColliderRecord {
  BodyId body = 0;
  ColliderDesc desc;
  FixtureTag tag;                // the fixture's user data points here
  b2Fixture* fixture = nullptr;  // none while disabled
};

struct BodyRecord {
  b2Body* body = nullptr;
  std::uint64_t user = 0;
  float mass = 0.0f;
  std::vector<ColliderId> colliders;  // in the order they were added
};

}  // namespace

struct PhysicsWorld::Impl {
  // Declared before the b2World so that it outlives it: the world calls into both.
  ContactRecorder recorder;
  // Bodies by id - 1: ids are never reused within a world, so a slot whose b2Body is gone reads
  // as unknown, and the engine reaches a body every physics step without hashing.
  std::vector<BodyRecord> bodies;
  std::size_t liveBodies = 0;
  // Node-based: a FixtureTag's address must not change while its fixture lives.
  std::unordered_map<ColliderId, ColliderRecord> colliders;
  BodyId nextBody = 1;
  std::vector<ColliderDesc> massShapes;
  ColliderId nextCollider = 1;
  b2World world;

  explicit Impl(Vec2 gravity) : world(toB2(gravity)) {
    world.SetContactListener(&recorder);
    // A sleeping body is skipped when contacts are updated, so a trigger switched on over a
    // resting body would never be entered. A stage holds few bodies; stay awake.
    world.SetAllowSleeping(false);
  }

  BodyRecord* findBody(BodyId id) {
    if (id == 0 || id > bodies.size() || !bodies[id - 1].body) return nullptr;
    return &bodies[id - 1];
  }
  const BodyRecord* findBody(BodyId id) const {
    if (id == 0 || id > bodies.size() || !bodies[id - 1].body) return nullptr;
    return &bodies[id - 1];
  }
  ColliderRecord* findCollider(ColliderId id) {
    auto it = colliders.find(id);
    return it == colliders.end() ? nullptr : &it->second;
  }
  const ColliderRecord* findCollider(ColliderId id) const {
    auto it = colliders.find(id);
    return it == colliders.end() ? nullptr : &it->second;
  }

  void attach(ColliderRecord& collider, BodyRecord& owner);
  void detach(ColliderRecord& collider, BodyRecord& owner);
  void applyMass(BodyRecord& owner);
};

void PhysicsWorld::Impl::attach(ColliderRecord& collider, BodyRecord& owner) {
  const ColliderDesc& desc = collider.desc;
  b2CircleShape circle;
  b2PolygonShape box;
  b2FixtureDef def;
  if (desc.shape == ColliderShape::Circle) {
    circle.m_p = toB2(desc.offset);
    circle.m_radius = desc.radius;
    def.shape = &circle;
  } else {
    box.SetAsBox(0.5f * desc.size.x, 0.5f * desc.size.y, toB2(desc.offset), 0.0f);
    def.shape = &box;
  }
  def.friction = desc.friction;
  def.restitution = desc.bounciness;
  def.density = 0.0f;  // mass comes from the body's desc, see applyMass
  def.isSensor = desc.trigger;
  def.userData.pointer = reinterpret_cast<std::uintptr_t>(&collider.tag);
  collider.fixture = owner.body->CreateFixture(&def);
}

void PhysicsWorld::Impl::detach(ColliderRecord& collider, BodyRecord& owner) {
  // Box2D ends the fixture's touching contacts right here, so a trigger overlap reports its
  // exit now rather than on the next step.
  owner.body->DestroyFixture(collider.fixture);
  collider.fixture = nullptr;
}

void PhysicsWorld::Impl::applyMass(BodyRecord& owner) {
  // Box2D recomputes mass from densities whenever a fixture goes away; put ours back.
  if (owner.body->GetType() != b2_dynamicBody) return;
  std::vector<ColliderDesc>& shapes = massShapes;  // kept: switching colliders allocates nothing
  shapes.clear();
  for (ColliderId id : owner.colliders) shapes.push_back(colliders.at(id).desc);
  const MassProperties props = massProperties(owner.mass, shapes);
  b2MassData data;
  data.mass = props.mass;
  data.center = toB2(props.center);
  data.I = props.inertiaAboutOrigin;
  owner.body->SetMassData(&data);
}

PhysicsWorld::PhysicsWorld(Vec2 gravity) {
  checkFinite("PhysicsWorld", "gravity", gravity);
  impl_ = std::make_unique<Impl>(gravity);
}

PhysicsWorld::~PhysicsWorld() = default;

BodyId PhysicsWorld::createBody(const BodyDesc& desc, std::uint64_t user) {
  checkBodyDesc("createBody", desc);
  b2BodyDef def;
  def.type = toB2(desc.type);
  def.position = toB2(desc.position);
  def.angle = desc.angleDegrees * kRadiansPerDegree;
  def.linearVelocity = toB2(desc.velocity);
  def.gravityScale = desc.gravityScale;
  def.linearDamping = desc.linearDrag;
  def.fixedRotation = desc.fixedRotation;

  const BodyId id = impl_->nextBody++;
  BodyRecord& record = impl_->bodies.emplace_back();
  record.body = impl_->world.CreateBody(&def);
  ++impl_->liveBodies;
  record.user = user;
  record.mass = desc.mass;
  impl_->applyMass(record);
  return id;
}

void PhysicsWorld::destroyBody(BodyId body) {
  BodyRecord* record = impl_->findBody(body);
  if (!record) return;
  // Box2D reports the end of every touching contact while it tears the body down; the
  // records stay until then so those events can still name both users.
  impl_->world.DestroyBody(record->body);
  for (ColliderId id : record->colliders) impl_->colliders.erase(id);
  *record = BodyRecord{};
  --impl_->liveBodies;
}

ColliderId PhysicsWorld::addCollider(BodyId body, const ColliderDesc& desc) {
  checkColliderDesc("addCollider", desc);
  BodyRecord* owner = impl_->findBody(body);
  if (!owner) return 0;
  const ColliderId id = impl_->nextCollider++;
  ColliderRecord& collider = impl_->colliders[id];
  collider.body = body;
  collider.desc = desc;
  collider.tag = FixtureTag{id, owner->user};
  owner->colliders.push_back(id);
  if (desc.enabled) impl_->attach(collider, *owner);
  impl_->applyMass(*owner);
  return id;
}

void PhysicsWorld::setColliderEnabled(ColliderId collider, bool enabled) {
  ColliderRecord* record = impl_->findCollider(collider);
  if (!record || record->desc.enabled == enabled) return;
  BodyRecord& owner = *impl_->findBody(record->body);
  record->desc.enabled = enabled;
  if (enabled) {
    impl_->attach(*record, owner);
  } else {
    impl_->detach(*record, owner);
  }
  impl_->applyMass(owner);
}

bool PhysicsWorld::colliderEnabled(ColliderId collider) const {
  const ColliderRecord* record = impl_->findCollider(collider);
  return record && record->desc.enabled;
}

void PhysicsWorld::setColliderTrigger(ColliderId collider, bool trigger) {
  ColliderRecord* record = impl_->findCollider(collider);
  if (!record || record->desc.trigger == trigger) return;
  record->desc.trigger = trigger;
  if (!record->fixture) return;  // disabled: the new kind applies when it is enabled
  // Box2D cannot turn a touching fixture into a sensor cleanly (the contact would begin as one
  // kind and end as the other), so the fixture is rebuilt: the old contacts end now, the new
  // ones begin on the next step.
  BodyRecord& owner = *impl_->findBody(record->body);
  impl_->detach(*record, owner);
  impl_->attach(*record, owner);
  impl_->applyMass(owner);
}

bool PhysicsWorld::colliderTrigger(ColliderId collider) const {
  const ColliderRecord* record = impl_->findCollider(collider);
  return record && record->desc.trigger;
}

Vec2 PhysicsWorld::velocity(BodyId body) const {
  const BodyRecord* record = impl_->findBody(body);
  return record ? fromB2(record->body->GetLinearVelocity()) : Vec2{};
}

void PhysicsWorld::setVelocity(BodyId body, Vec2 velocity) {
  checkFinite("setVelocity", "velocity", velocity);
  // Box2D leaves the force accumulator alone here, so a force added earlier still acts.
  if (BodyRecord* record = impl_->findBody(body)) record->body->SetLinearVelocity(toB2(velocity));
}

float PhysicsWorld::gravityScale(BodyId body) const {
  const BodyRecord* record = impl_->findBody(body);
  return record ? record->body->GetGravityScale() : 0.0f;
}

void PhysicsWorld::setGravityScale(BodyId body, float scale) {
  checkFinite("setGravityScale", "scale", scale);
  if (BodyRecord* record = impl_->findBody(body)) record->body->SetGravityScale(scale);
}

float PhysicsWorld::mass(BodyId body) const {
  const BodyRecord* record = impl_->findBody(body);
  return record ? record->mass : 0.0f;
}

void PhysicsWorld::addForce(BodyId body, Vec2 force) {
  checkFinite("addForce", "force", force);
  // Box2D accumulates until the next Step, which integrates dv = F * dt / m and then clears
  // the accumulator; static and kinematic bodies drop the force.
  if (BodyRecord* record = impl_->findBody(body)) {
    record->body->ApplyForceToCenter(toB2(force), true);
  }
}

Vec2 PhysicsWorld::position(BodyId body) const {
  const BodyRecord* record = impl_->findBody(body);
  return record ? fromB2(record->body->GetPosition()) : Vec2{};
}

float PhysicsWorld::angleDegrees(BodyId body) const {
  const BodyRecord* record = impl_->findBody(body);
  return record ? record->body->GetAngle() / kRadiansPerDegree : 0.0f;
}

void PhysicsWorld::setTransform(BodyId body, Vec2 position, float angleDegrees) {
  checkFinite("setTransform", "position", position);
  checkFinite("setTransform", "angleDegrees", angleDegrees);
  if (BodyRecord* record = impl_->findBody(body)) {
    record->body->SetTransform(toB2(position), angleDegrees * kRadiansPerDegree);
  }
}

void PhysicsWorld::step(float dt) {
  checkNotNegative("step", "dt", dt);
  impl_->world.Step(dt, kVelocityIterations, kPositionIterations);
}

std::vector<ContactEvent> PhysicsWorld::takeEvents() { return impl_->recorder.take(); }

void PhysicsWorld::takeEvents(std::vector<ContactEvent>& out) { impl_->recorder.take(out); }

bool PhysicsWorld::hasEvents() const { return !impl_->recorder.empty(); }

std::size_t PhysicsWorld::bodyCount() const { return impl_->liveBodies; }

std::vector<StaticShape> PhysicsWorld::staticSolidShapes() const {
  // The bodies are held in id order (ids grow with creation): a fixed order, run after run.
  std::vector<StaticShape> shapes;
  for (const BodyRecord& record : impl_->bodies) {
    if (!record.body || record.body->GetType() != b2_staticBody) continue;
    const b2Transform& xf = record.body->GetTransform();
    for (ColliderId cid : record.colliders) {
      const ColliderDesc& desc = impl_->colliders.at(cid).desc;
      if (!desc.enabled || desc.trigger) continue;
      StaticShape shape;
      shape.shape = desc.shape;
      shape.center = fromB2(b2Mul(xf, toB2(desc.offset)));
      shape.angleDegrees = record.body->GetAngle() / kRadiansPerDegree;
      shape.radius = desc.radius;
      shape.size = desc.size;
      shapes.push_back(shape);
    }
  }
  return shapes;
}

std::unique_ptr<PhysicsWorld> PhysicsWorld::lookAheadWorld(BodyId body, BodyId& copy) const {
  copy = 0;
  const BodyRecord* mover = impl_->findBody(body);
  if (!mover) return nullptr;
  auto ahead = std::make_unique<PhysicsWorld>(fromB2(impl_->world.GetGravity()));
  auto clone = [&](const BodyRecord& record) {
    const b2Body& b = *record.body;
    BodyDesc desc;
    desc.type = b.GetType() == b2_staticBody ? BodyType::Static : b.GetType() == b2_kinematicBody ? BodyType::Kinematic : BodyType::Dynamic;
    desc.position = fromB2(b.GetPosition());
    desc.angleDegrees = b.GetAngle() / kRadiansPerDegree;
    desc.velocity = fromB2(b.GetLinearVelocity());
    desc.gravityScale = b.GetGravityScale();
    desc.mass = record.mass;
    desc.linearDrag = b.GetLinearDamping();
    desc.fixedRotation = b.IsFixedRotation();
    const BodyId id = ahead->createBody(desc, record.user);
    for (ColliderId cid : record.colliders) {
      const ColliderDesc& c = impl_->colliders.at(cid).desc;
      if (c.enabled && !c.trigger) ahead->addCollider(id, c);
    }
    return id;
  };
  // In id order, as in this world, so that the copy's contacts come in the same order.
  for (const BodyRecord& record : impl_->bodies)
    if (&record == mover) {
      copy = clone(record);
    } else if (record.body && record.body->GetType() == b2_staticBody) {
      clone(record);
    }
  return ahead;
}

}  // namespace kip
