// Objects: activation, hierarchy, transforms and parts, with the engine told of what it traces.
#include "platform/engine/Object.h"

#include <algorithm>
#include <cmath>

#include "platform/core/PortableMath.h"
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// Turns a vector anticlockwise for positive degrees with y up: (1, 0) by 90 becomes (0, 1).
Vec2 rotate(Vec2 v, float degrees) {
  const float c = kip::portableCos(degrees * kDegToRad), s = kip::portableSin(degrees * kDegToRad);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
}  // namespace

// A Collider keeps no state of its own beyond its kind: these calls go to the physics world by id,
// so the handle is usable only while that world and that id exist.
bool Collider::enabled() const { return world_->colliderEnabled(id_); }
void Collider::setEnabled(bool on) { world_->setColliderEnabled(id_, on); }
bool Collider::isTrigger() const { return world_->colliderTrigger(id_); }
void Collider::setTrigger(bool trigger) { world_->setColliderTrigger(id_, trigger); }

Vec2 Body::velocity() const { return world_->velocity(id_); }
void Body::setVelocity(Vec2 v) { world_->setVelocity(id_, v); }
float Body::gravityScale() const { return world_->gravityScale(id_); }
void Body::setGravityScale(float scale) { world_->setGravityScale(id_, scale); }
float Body::mass() const { return world_->mass(id_); }
void Body::addForce(Vec2 force) { world_->addForce(id_, force); }

// The engine may be null; the members below that report a change check for it first.
Object::Object(Engine* engine, std::uint64_t id, std::string name) : engine_(engine), id_(id), name_(std::move(name)) {}

Object::~Object() = default;

// By the time the engine hears of the change tag_ holds the new tag, so the old one is passed
// along: the tag index is keyed by the text.
void Object::setTag(const std::string& tag) {
  if (tag == tag_) return;
  const std::string old = std::exchange(tag_, tag);
  if (engine_) engine_->onTagChanged(*this, old);
}

bool Object::activeInHierarchy() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

// Only this object's own flag changes. Children keep theirs, so a child switched off by itself
// stays off when its parent comes back on.
void Object::setActive(bool on) {
  if (on == active_) return;
  active_ = on;
  if (engine_) engine_->onActiveChanged(*this);
}

void Object::setParent(Object* parent) {
  if (parent == parent_ || parent == this) return;
  for (const Object* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a loop
  // World values are worked out through parent_, so they must be read before the link changes.
  const Vec3 worldPos = position();
  const Vec3 worldRot = rotation();
  const Vec3 worldScale = lossyScale();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (engine_) engine_->onHierarchyChanged();
  moved();
  // Keep where it is in the world.
  const Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
  // World scale 2 under a parent of scale 4 gives local 0.5. On an axis where the parent's scale
  // is 0 no local value can restore the world one, so it is stored undivided.
  localScale_ = {ps.x != 0 ? worldScale.x / ps.x : worldScale.x, ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                 ps.z != 0 ? worldScale.z / ps.z : worldScale.z};
  setRotation(worldRot);
  setPosition(worldPos);
}

void Object::setLocalPosition(Vec3 p) {
  localPosition_ = p;
  moved();
}

void Object::moved() {
  if (engine_ && engine_->staticBodies_ > 0) engine_->staticMayHaveMoved(*this);
}

Vec3 Object::position() const {
  if (!parent_) return localPosition_;
  const Vec3 pp = parent_->position();
  const Vec3 ps = parent_->lossyScale();
  // Scale, then rotate, then shift: local (1, 0) under a parent at (10, 0), scale 2, turned 90
  // degrees becomes (2, 0), (0, 2), then (10, 2). z is only added, neither scaled nor turned.
  const Vec2 offset = rotate({localPosition_.x * ps.x, localPosition_.y * ps.y}, parent_->rotation().z);
  return {pp.x + offset.x, pp.y + offset.y, pp.z + localPosition_.z};
}

void Object::setPosition(Vec3 world) {
  // Runs ahead of the write, so one call covers both ways out; the new position cannot be read
  // during it.
  moved();
  if (!parent_) {
    localPosition_ = world;
    return;
  }
  const Vec3 pp = parent_->position();
  const Vec3 ps = parent_->lossyScale();
  // Undoes position() in reverse order: (10, 2) under that same parent gives (0, 2), turned back
  // (2, 0), divided (1, 0).
  const Vec2 offset = rotate({world.x - pp.x, world.y - pp.y}, -parent_->rotation().z);
  localPosition_ = {ps.x != 0 ? offset.x / ps.x : offset.x, ps.y != 0 ? offset.y / ps.y : offset.y, world.z - pp.z};
}

// Angles are added axis by axis and not wrapped, so a sum may pass 360.
Vec3 Object::rotation() const { return parent_ ? parent_->rotation() + localRotation_ : localRotation_; }

void Object::setRotation(Vec3 world) {
  localRotation_ = parent_ ? world - parent_->rotation() : world;
  moved();
}

// Multiplied per axis without regard to rotation: a parent's x scale acts on the child's x even
// when the child is turned.
Vec3 Object::lossyScale() const {
  if (!parent_) return localScale_;
  const Vec3 ps = parent_->lossyScale();
  return {ps.x * localScale_.x, ps.y * localScale_.y, ps.z * localScale_.z};
}

Vec3 Object::transformDirection(Vec3 v) const {
  // Euler angles applied z, then x, then y, as the rotation of a 2D sprite in a 3D view: the
  // y turn mirrors the x axis when the sprite is seen from behind.
  const Vec3 r = rotation() * kDegToRad;
  const float cz = kip::portableCos(r.z), sz = kip::portableSin(r.z);
  Vec3 a{v.x * cz - v.y * sz, v.x * sz + v.y * cz, v.z};
  const float cx = kip::portableCos(r.x), sx = kip::portableSin(r.x);
  Vec3 b{a.x, a.y * cx - a.z * sx, a.y * sx + a.z * cx};
  // At y = 180 the cosine is -1 and the sine about 0, so (1, 0, 0) comes out as about (-1, 0, 0).
  const float cy = kip::portableCos(r.y), sy = kip::portableSin(r.y);
  return {b.x * cy + b.z * sy, b.y, -b.x * sy + b.z * cy};
}

// An existing sprite keeps its colour, visibility and z offset; only the name changes.
void Object::setSprite(const std::string& name) {
  if (!sprite_) sprite_.emplace();
  sprite_->name = name;
}

void Object::setSpriteVisible(bool visible) {
  if (sprite_) sprite_->visible = visible;
}

void Object::setText(const std::string& text) {
  if (!text_) text_.emplace();
  // A new part starts with empty text, so setting an empty one makes the part without telling the
  // engine.
  if (text_->text == text) return;
  text_->text = text;
  if (engine_) engine_->onTextChanged(*this);
}

std::optional<Color> Object::color() const {
  if (sprite_) return sprite_->color;
  if (text_) return text_->color;
  if (image_) return image_->color;
  return std::nullopt;
}

// Must pick parts in the same order as color(), or a fade would read one part and write another.
// Without any of the three it does nothing.
void Object::setColor(Color c) {
  if (sprite_) sprite_->color = c;
  else if (text_) text_->color = c;
  else if (image_) image_->color = c;
}

// The first circle in the order added, or null. The pointer leads into a vector, so adding a
// collider to the object may invalidate it.
Collider* Object::circleCollider() {
  for (auto& c : colliders_)
    if (c.kind() == ColliderKind::Circle) return &c;
  return nullptr;
}

Collider* Object::boxCollider() {
  for (auto& c : colliders_)
    if (c.kind() == ColliderKind::Box) return &c;
  return nullptr;
}

// Matches the exact type name, whereas getComponent also accepts derived classes; the first match
// wins, and null means none.
Component* Object::findComponent(const std::string& typeName) const {
  for (const auto& c : components_)
    if (c->typeName() == typeName) return c.get();
  return nullptr;
}

}  // namespace kip
