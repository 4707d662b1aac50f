#pragma once
// Scenes and templates as read from assets/: checked whole before anything is built, so a broken
// file is reported and never half-loaded.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace kip {

class ComponentRegistry;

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
  Vec2 gravity{0, -9.81f};
  float fixedStep = 0.02f;
  Color background{0.08f, 0.10f, 0.20f, 1};
  std::vector<ObjectData> objects;
};

// Reads scenes from assets/scenes/NAME.json and templates from assets/templates/NAME.json,
// checking every component type and field against the registry. Errors are one line: the file,
// the object, the field and what is wrong.
class DataLoader {
 public:
  DataLoader(std::filesystem::path assets, const ComponentRegistry& registry);

  std::optional<SceneData> loadScene(const std::string& name, std::string& error);
  // Parses a scene from text (tests); `file` names it in errors.
  std::optional<SceneData> parseScene(const std::string& text, const std::string& file, std::string& error);
  const Template* loadTemplate(const std::string& name, std::string& error);
  // Parses a template from text (tests); `file` names it in errors. Replaces one of that name.
  const Template* parseTemplate(const std::string& name, const std::string& text, const std::string& file,
                                std::string& error);
  // Registers a template built in code (tests).
  const Template* addTemplate(const std::string& name, ObjectData root, std::string& error);

  const std::filesystem::path& assets() const { return assets_; }

 private:
  struct Context;
  bool parseObject(const nlohmann::json& j, ObjectData& out, Context& ctx);
  bool checkComponents(const ObjectData& o, Context& ctx);
  bool checkField(const ComponentData& c, const std::string& field, const nlohmann::json& value,
                  const ObjectData& o, Context& ctx);
  bool spriteExists(const std::string& name) const;
  const Template* addTemplateChecked(const std::string& name, ObjectData root, Context& ctx, std::string& error);

  std::filesystem::path assets_;
  const ComponentRegistry& registry_;
  std::map<std::string, std::unique_ptr<Template>> templates_;
};

// Converts a colour written as "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)] in 0..1.
std::optional<Color> parseColor(const nlohmann::json& j);

}  // namespace kip
