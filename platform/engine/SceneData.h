#pragma once
// Scenes and templates as read from assets/ (by DataLoader.h): checked whole before anything is
// built, so a broken file is reported and never half-loaded.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace kip {

enum class BodyKind { Static, Kinematic, Dynamic };

struct BodyData {
  BodyKind type = BodyKind::Dynamic;
  float mass = 1;
  float gravityScale = 1;
  float drag = 0;
  Vec2 velocity;
  bool fixedRotation = true;
};

struct ColliderData {
  ColliderKind kind = ColliderKind::Box;
  Vec2 offset;
  float radius = 0.5f;
  Vec2 size{1, 1};
  bool trigger = false;
  bool enabled = true;
  float friction = 0.4f;
  float bounciness = 0;
};

struct ComponentData {
  std::string type;
  nlohmann::json fields = nlohmann::json::object();
};

struct ObjectData {
  std::string name;
  std::string tag = "Untagged";
  bool active = true;
  Vec3 position;
  Vec3 rotation;
  Vec3 scale{1, 1, 1};
  std::optional<SpritePart> sprite;
  std::optional<TextPart> text;
  std::optional<ImagePart> image;
  std::optional<BodyData> body;
  std::vector<ColliderData> colliders;
  std::optional<SoundPart> sound;
  std::optional<ButtonPart> button;
  std::vector<ComponentData> components;
  std::vector<ObjectData> children;
};

struct Template {
  std::string name;
  ObjectData root;
};

struct SceneData {
  std::string name;
  std::string file;  // where it was read from, for messages; empty for a scene made in code
  Vec2 gravity{0, -9.81f};
  float fixedStep = 0.02f;
  Color background{0.08f, 0.10f, 0.20f, 1};
  std::vector<ObjectData> objects;
};

}  // namespace kip
