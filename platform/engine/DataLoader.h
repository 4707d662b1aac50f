#pragma once
// The data loader: scenes and templates read from assets/ and checked whole, field by field,
// against the component registry. The object parser (ObjectParser.cpp) reads one object tree;
// this class reads the files around it and checks component settings.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/SceneData.h"

namespace kip {

class ComponentRegistry;
class Describe;
struct LoadContext;

// Reads scenes from assets/scenes/NAME.json and templates from assets/templates/NAME.json,
// checking every component type and field against the registry. Errors are one line: the file,
// the object, the field and what is wrong.
class DataLoader {
 public:
  DataLoader(std::filesystem::path assets, const ComponentRegistry& registry);

  std::optional<SceneData> loadScene(const std::string& name, std::string& error);
  // Parses a scene from text (tests); `file` names it in errors.
  std::optional<SceneData> parseScene(const std::string& text, const std::string& file, std::string& error);
  std::shared_ptr<const Template> loadTemplate(const std::string& name, std::string& error);
  // Parses a template from text (tests); `file` names it in errors. Replaces one of that name.
  std::shared_ptr<const Template> parseTemplate(const std::string& name, const std::string& text,
                                                const std::string& file, std::string& error);
  // Registers a template built in code (tests).
  std::shared_ptr<const Template> addTemplate(const std::string& name, ObjectData root, std::string& error);

  const std::filesystem::path& assets() const { return assets_; }

 private:
  bool checkComponents(const ObjectData& o, LoadContext& ctx);
  bool checkField(const ComponentData& c, const Describe& d, const std::string& field, const nlohmann::json& value,
                  LoadContext& ctx);
  bool spriteExists(const std::string& name) const;
  std::shared_ptr<const Template> addTemplateChecked(const std::string& name, ObjectData root, LoadContext& ctx,
                                                     std::string& error);

  std::filesystem::path assets_;
  const ComponentRegistry& registry_;
  // Shared with the TemplateRefs resolved to them: replacing a template leaves those on the old one.
  std::map<std::string, std::shared_ptr<const Template>> templates_;
};

// Converts a colour written as "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)] in 0..1.
std::optional<Color> parseColor(const nlohmann::json& j);

}  // namespace kip
