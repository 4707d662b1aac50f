#pragma once
// A scene object: name, tag, activation, place in the hierarchy, transform, the parts the engine
// draws, simulates or plays (sprite, text, UI image, body and colliders, sound, button), and its
// components.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/tween/TweenTarget.h"

namespace kip {

class Engine;
class PhysicsWorld;

struct SpritePart {
  std::string name;
  Color color;
  bool visible = true;
  bool ui = false;
  // Added to the object's z where the sprite is drawn, and nowhere else: a thing made at a
  // depth the game fixes can still be seen in front of (negative) the stage around it.
  float zOffset = 0.0f;
};

struct TextPart {
  std::string text;
  Color color;
  float size = 0.5f;  // world units
  bool ui = false;
};

// A UI image: a coloured rectangle.
struct ImagePart {
  Vec2 size{1, 1};
  Color color;
  bool ui = true;
};

enum class ColliderKind { Circle, Box };

// A collider of the object's body. Disabled colliders touch nothing; a trigger collider reports
// entries and exits instead of solid contacts.
class Collider {
 public:
  Collider(PhysicsWorld* world, std::uint32_t id, ColliderKind kind) : world_(world), id_(id), kind_(kind) {}
  ColliderKind kind() const { return kind_; }
  bool enabled() const;
  void setEnabled(bool on);
  bool isTrigger() const;
  void setTrigger(bool trigger);
  std::uint32_t id() const { return id_; }

 private:
  PhysicsWorld* world_;
  std::uint32_t id_;
  ColliderKind kind_;
};

// The object's physics body. Forces act over the next physics step (F·dt/m) and accumulate.
class Body {
 public:
  Body(PhysicsWorld* world, std::uint32_t id) : world_(world), id_(id) {}
  Vec2 velocity() const;
  void setVelocity(Vec2 v);
  float gravityScale() const;
  void setGravityScale(float scale);
  float mass() const;
  void addForce(Vec2 force);
  std::uint32_t id() const { return id_; }

 private:
  PhysicsWorld* world_;
  std::uint32_t id_;
};

struct SoundPart {
  std::string sound;
  bool loop = false;
  bool music = false;
  bool removeWhenDone = false;  // a one-shot sound object that goes once its sound has played
  std::uint32_t source = 0;
};

// An on-screen button: a tap or click inside `size` around the object runs `operation` of the
// component `component` on the object named `target` (this object when empty).
struct ButtonPart {
  Vec2 size{1, 1};
  std::string target;
  std::string component;
  std::string operation;
  bool pressedInside = false;
};

// What only the eye sees: a squash drawn over the object's scale, a shift of where it is drawn and
// a text shown in place of its own. Physics, the trace and the dump never see it, so an effect
// that plays with it cannot change the game.
struct Look {
  Vec2 scale{1, 1};
  Vec2 offset{0, 0};
  std::optional<std::string> text;
};

// Final, so that calls through Object need no virtual dispatch; tweens see it as a TweenTarget.
class Object final : public std::enable_shared_from_this<Object>, public TweenTarget {
 public:
  Object(Engine* engine, std::uint64_t id, std::string name);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  static constexpr const char* kUntagged = "Untagged";  // the tag of an object none was given
  const std::string& tag() const { return tag_; }
  void setTag(const std::string& tag);
  const std::string& templateName() const { return templateName_; }
  ObjectRef ref() { return ObjectRef(shared_from_this()); }
  bool destroyRequested() const { return destroyRequested_; }

  // Activation: an inactive parent deactivates its children.
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool on);

  // Hierarchy.
  Object* parent() const { return parent_; }
  const std::vector<Object*>& children() const { return children_; }
  // Makes this object a child of `parent` (nullptr detaches it), keeping its world position.
  void setParent(Object* parent);

  // Transform. Positions and rotations of the world fold in the parents'.
  Vec3 localPosition() const { return localPosition_; }
  void setLocalPosition(Vec3 p);
  Vec3 position() const override;
  void setPosition(Vec3 world) override;
  Vec3 localRotation() const override { return localRotation_; }  // Euler degrees
  void setLocalRotation(Vec3 r) override {
    localRotation_ = r;
    moved();
  }
  Vec3 rotation() const override;  // world Euler degrees
  void setRotation(Vec3 world) override;
  Vec3 localScale() const override { return localScale_; }
  void setLocalScale(Vec3 s) override {
    localScale_ = s;
    moved();
  }
  Vec3 lossyScale() const;
  // The object's own axes in the world, for movement "along the object's own axes".
  Vec3 transformDirection(Vec3 local) const override;

  // Parts.
  SpritePart* sprite() { return sprite_ ? &*sprite_ : nullptr; }
  void setSprite(const std::string& name);
  void setSpriteVisible(bool visible);
  TextPart* text() { return text_ ? &*text_ : nullptr; }
  void setText(const std::string& text);
  ImagePart* image() { return image_ ? &*image_ : nullptr; }
  // The colour of the sprite, or of the text, or of the image: the one tweens fade.
  std::optional<Color> color() const override;
  void setColor(Color c) override;
  Body* body() { return body_ ? &*body_ : nullptr; }
  Collider* circleCollider();
  Collider* boxCollider();
  const std::vector<Collider>& colliders() const { return colliders_; }
  SoundPart* sound() { return sound_ ? &*sound_ : nullptr; }
  ButtonPart* button() { return button_ ? &*button_ : nullptr; }
  Look& look() { return look_; }
  const Look& look() const { return look_; }

  // Components.
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  template <typename T>
  T* getComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <typename T>
  T* getComponentInParent() const {
    for (const Object* o = this; o; o = o->parent_)
      if (auto* t = o->getComponent<T>()) return t;
    return nullptr;
  }
  Component* findComponent(const std::string& typeName) const;

 private:
  friend class Engine;
  friend class SceneBuilder;

  // The transform changed: static bodies at or under this object may have to follow.
  void moved();

  Engine* engine_;
  std::uint64_t id_;
  std::string name_;
  std::string tag_ = kUntagged;
  std::string templateName_;
  bool active_ = true;
  bool destroyRequested_ = false;
  Object* parent_ = nullptr;
  std::vector<Object*> children_;
  Vec3 localPosition_;
  Vec3 localRotation_;
  Vec3 localScale_{1, 1, 1};

  std::optional<SpritePart> sprite_;
  std::optional<TextPart> text_;
  std::optional<ImagePart> image_;
  std::optional<Body> body_;
  std::vector<Collider> colliders_;
  std::optional<SoundPart> sound_;
  std::optional<ButtonPart> button_;
  Look look_;
  // Where the engine last put the body, to tell when code or a tween moved the object.
  std::optional<Vec3> bodySyncedAt_;
  bool staticBody_ = false;    // the body is static: only a move of the object moves it
  bool staticMoved_ = false;   // in the engine's list of static bodies to look at
  bool bodyMadeInPlay_ = false;  // its body counts against the engine's limit of bodies made in play

  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace kip
