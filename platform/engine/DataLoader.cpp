#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/SceneData.h"

namespace kip {

using nlohmann::json;

struct DataLoader::Context {
  std::string file;
  std::string objectPath;            // "Parent/Child" of the object being read
  std::set<std::string> objectNames; // names an object setting may refer to
  std::string error;

  bool fail(const std::string& field, const std::string& what) {
    std::ostringstream s;
    s << file;
    if (!objectPath.empty()) s << ": object \"" << objectPath << "\"";
    if (!field.empty()) s << ": field \"" << field << "\"";
    s << ": " << what;
    error = s.str();
    return false;
  }
};

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "line L, column C" of a byte offset, for JSON syntax errors.
std::string wherein(const std::string& text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<json> parseJson(const std::string& text, const std::string& file, std::string& error) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // nlohmann's message starts with "[json.exception.parse_error.101] parse error at line ..."
    auto colon = what.find(": ");
    error = file + ": " + wherein(text, e.byte == 0 ? 0 : e.byte - 1) + ": bad JSON" +
            (colon == std::string::npos ? "" : " (" + what.substr(colon + 2) + ")");
    return std::nullopt;
  } catch (const json::exception& e) {
    // A number too large for a double comes out as out_of_range, with no position; the message
    // quotes the number, so find it in the text.
    std::string what = e.what();
    auto close = what.find("] ");
    if (close != std::string::npos) what = what.substr(close + 2);
    std::string where;
    if (auto open = what.find('\''); open != std::string::npos) {
      auto end = what.find('\'', open + 1);
      auto at = end == std::string::npos ? std::string::npos : text.find(what.substr(open + 1, end - open - 1));
      if (at != std::string::npos) where = wherein(text, at) + ": ";
    }
    error = file + ": " + where + "bad JSON (" + what + ")";
    return std::nullopt;
  }
}

// A number the game can hold: JSON allows 1e300, a float does not.
bool isNumber(const json& j) { return j.is_number() && std::isfinite(j.get<float>()); }

std::optional<Vec2> vec2(const json& j) {
  if (!j.is_array() || j.size() != 2 || !isNumber(j[0]) || !isNumber(j[1])) return std::nullopt;
  return Vec2{j[0].get<float>(), j[1].get<float>()};
}

// [x, y] or [x, y, z]; z defaults to `z`.
std::optional<Vec3> vec3(const json& j, float z = 0) {
  if (!j.is_array() || (j.size() != 2 && j.size() != 3)) return std::nullopt;
  for (const auto& e : j)
    if (!isNumber(e)) return std::nullopt;
  return Vec3{j[0].get<float>(), j[1].get<float>(), j.size() == 3 ? j[2].get<float>() : z};
}

}  // namespace

std::optional<Color> parseColor(const json& j) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
    for (std::size_t i = 1; i < s.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    auto byte = [&](std::size_t at) { return static_cast<float>(std::stoi(s.substr(at, 2), nullptr, 16)) / 255.0f; };
    return Color{byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    for (const auto& e : j)
      if (!e.is_number()) return std::nullopt;
    return Color{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f};
  }
  return std::nullopt;
}

DataLoader::DataLoader(std::filesystem::path assets, const ComponentRegistry& registry)
    : assets_(std::move(assets)), registry_(registry) {}

bool DataLoader::spriteExists(const std::string& name) const {
  return std::filesystem::exists(assets_ / "sprites" / (name + ".kpx")) ||
         std::filesystem::exists(assets_ / "sprites" / (name + ".png"));
}

namespace {

// Reads the keys of `j` that `known` lists; any other key is an error naming it.
bool onlyKeys(const json& j, std::initializer_list<const char*> known, std::string& unknown) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == k;
    if (!ok) {
      unknown = it.key();
      return false;
    }
  }
  return true;
}

void collectNames(const ObjectData& o, std::set<std::string>& names) {
  names.insert(o.name);
  for (const auto& c : o.children) collectNames(c, names);
}

}  // namespace

bool DataLoader::parseObject(const json& j, ObjectData& out, Context& ctx) {
  const std::string parentPath = ctx.objectPath;
  if (!j.is_object()) return ctx.fail("", "an object must be a JSON object");
  if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
    return ctx.fail("name", "every object needs a non-empty text name");
  out.name = j["name"].get<std::string>();
  ctx.objectPath = parentPath.empty() ? out.name : parentPath + "/" + out.name;

  std::string unknown;
  if (!onlyKeys(j, {"name", "tag", "active", "position", "rotation", "scale", "sprite", "text", "image", "body",
                    "colliders", "sound", "button", "components", "children"},
                unknown))
    return ctx.fail(unknown, "unknown field");

  if (j.contains("tag")) {
    if (!j["tag"].is_string()) return ctx.fail("tag", "expected text");
    out.tag = j["tag"].get<std::string>();
  }
  if (j.contains("active")) {
    if (!j["active"].is_boolean()) return ctx.fail("active", "expected true or false");
    out.active = j["active"].get<bool>();
  }
  for (auto [key, target] : {std::pair{"position", &out.position}, std::pair{"rotation", &out.rotation}}) {
    if (!j.contains(key)) continue;
    auto v = vec3(j[key]);
    if (!v) return ctx.fail(key, "expected [x, y] or [x, y, z] numbers");
    *target = *v;
  }
  if (j.contains("scale")) {
    auto v = isNumber(j["scale"]) ? std::optional<Vec3>(Vec3{j["scale"].get<float>(), j["scale"].get<float>(), 1})
                                    : vec3(j["scale"], 1);
    if (!v) return ctx.fail("scale", "expected a number or [x, y] or [x, y, z]");
    out.scale = *v;
  }

  auto readColor = [&](const json& part, const char* field, Color& into) {
    if (!part.contains("color")) return true;
    auto c = parseColor(part["color"]);
    if (!c) return ctx.fail(field, "expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]");
    into = *c;
    return true;
  };
  auto readBool = [&](const json& part, const char* key, const std::string& field, bool& into) {
    if (!part.contains(key)) return true;
    if (!part[key].is_boolean()) return ctx.fail(field, "expected true or false");
    into = part[key].get<bool>();
    return true;
  };
  auto readFloat = [&](const json& part, const char* key, const std::string& field, float& into) {
    if (!part.contains(key)) return true;
    if (!isNumber(part[key])) return ctx.fail(field, "expected a number");
    into = part[key].get<float>();
    return true;
  };
  auto readText = [&](const json& part, const char* key, const std::string& field, std::string& into) {
    if (!part.contains(key)) return true;
    if (!part[key].is_string()) return ctx.fail(field, "expected text");
    into = part[key].get<std::string>();
    return true;
  };
  auto readVec2 = [&](const json& part, const char* key, const std::string& field, Vec2& into) {
    if (!part.contains(key)) return true;
    auto v = vec2(part[key]);
    if (!v) return ctx.fail(field, "expected [x, y] numbers");
    into = *v;
    return true;
  };

  if (j.contains("sprite")) {
    const json& s = j["sprite"];
    if (!s.is_object()) return ctx.fail("sprite", "expected {\"name\": ...}");
    if (!onlyKeys(s, {"name", "color", "visible", "ui"}, unknown)) return ctx.fail("sprite." + unknown, "unknown field");
    SpritePart part;
    if (!readText(s, "name", "sprite.name", part.name)) return false;
    if (!part.name.empty() && !spriteExists(part.name))
      return ctx.fail("sprite.name", "no sprite named \"" + part.name + "\" in assets/sprites");
    if (!readColor(s, "sprite.color", part.color) || !readBool(s, "visible", "sprite.visible", part.visible) ||
        !readBool(s, "ui", "sprite.ui", part.ui))
      return false;
    out.sprite = part;
  }
  if (j.contains("text")) {
    const json& t = j["text"];
    if (!t.is_object()) return ctx.fail("text", "expected {\"text\": ...}");
    if (!onlyKeys(t, {"text", "color", "size", "ui"}, unknown)) return ctx.fail("text." + unknown, "unknown field");
    TextPart part;
    if (!readText(t, "text", "text.text", part.text) || !readColor(t, "text.color", part.color) ||
        !readFloat(t, "size", "text.size", part.size) || !readBool(t, "ui", "text.ui", part.ui))
      return false;
    out.text = part;
  }
  if (j.contains("image")) {
    const json& im = j["image"];
    if (!im.is_object()) return ctx.fail("image", "expected {\"size\": [w, h]}");
    if (!onlyKeys(im, {"size", "color", "ui"}, unknown)) return ctx.fail("image." + unknown, "unknown field");
    ImagePart part;
    if (!readVec2(im, "size", "image.size", part.size) || !readColor(im, "image.color", part.color) ||
        !readBool(im, "ui", "image.ui", part.ui))
      return false;
    out.image = part;
  }
  if (j.contains("body")) {
    const json& b = j["body"];
    if (!b.is_object()) return ctx.fail("body", "expected an object");
    if (!onlyKeys(b, {"type", "mass", "gravityScale", "drag", "velocity", "fixedRotation"}, unknown))
      return ctx.fail("body." + unknown, "unknown field");
    BodyData part;
    std::string type = "dynamic";
    if (!readText(b, "type", "body.type", type)) return false;
    if (type == "dynamic") part.type = BodyKind::Dynamic;
    else if (type == "kinematic") part.type = BodyKind::Kinematic;
    else if (type == "static") part.type = BodyKind::Static;
    else return ctx.fail("body.type", "expected \"dynamic\", \"kinematic\" or \"static\"");
    if (!readFloat(b, "mass", "body.mass", part.mass) || !readFloat(b, "gravityScale", "body.gravityScale", part.gravityScale) ||
        !readFloat(b, "drag", "body.drag", part.drag) || !readVec2(b, "velocity", "body.velocity", part.velocity) ||
        !readBool(b, "fixedRotation", "body.fixedRotation", part.fixedRotation))
      return false;
    if (part.mass <= 0) return ctx.fail("body.mass", "must be above 0");
    if (part.drag < 0) return ctx.fail("body.drag", "must be 0 or more");
    out.body = part;
  }
  if (j.contains("colliders")) {
    if (!j["colliders"].is_array()) return ctx.fail("colliders", "expected a list");
    int i = 0;
    for (const json& c : j["colliders"]) {
      const std::string f = "colliders[" + std::to_string(i++) + "]";
      if (!c.is_object()) return ctx.fail(f, "expected an object");
      if (!onlyKeys(c, {"shape", "offset", "radius", "size", "trigger", "enabled", "friction", "bounciness"}, unknown))
        return ctx.fail(f + "." + unknown, "unknown field");
      ColliderData part;
      std::string shape;
      if (!readText(c, "shape", f + ".shape", shape)) return false;
      if (shape == "circle") part.kind = ColliderKind::Circle;
      else if (shape == "box") part.kind = ColliderKind::Box;
      else return ctx.fail(f + ".shape", "expected \"circle\" or \"box\"");
      if (!readVec2(c, "offset", f + ".offset", part.offset) || !readFloat(c, "radius", f + ".radius", part.radius) ||
          !readVec2(c, "size", f + ".size", part.size) || !readBool(c, "trigger", f + ".trigger", part.trigger) ||
          !readBool(c, "enabled", f + ".enabled", part.enabled) || !readFloat(c, "friction", f + ".friction", part.friction) ||
          !readFloat(c, "bounciness", f + ".bounciness", part.bounciness))
        return false;
      // The physics world takes no shape without an area.
      if (part.kind == ColliderKind::Circle && part.radius <= 0) return ctx.fail(f + ".radius", "must be above 0");
      if (part.kind == ColliderKind::Box && (part.size.x <= 0 || part.size.y <= 0))
        return ctx.fail(f + ".size", "must be above 0 in both directions");
      if (part.friction < 0) return ctx.fail(f + ".friction", "must be 0 or more");
      if (part.bounciness < 0) return ctx.fail(f + ".bounciness", "must be 0 or more");
      out.colliders.push_back(part);
    }
    if (!out.colliders.empty() && !out.body) return ctx.fail("colliders", "colliders need a body");
    // Collider sizes are multiplied by the scale.
    if (!out.colliders.empty() && (out.scale.x == 0 || out.scale.y == 0))
      return ctx.fail("scale", "an object with colliders cannot have a scale of 0");
  }
  if (j.contains("sound")) {
    const json& s = j["sound"];
    if (!s.is_object()) return ctx.fail("sound", "expected an object");
    if (!onlyKeys(s, {"sound", "loop", "music", "removeWhenDone"}, unknown)) return ctx.fail("sound." + unknown, "unknown field");
    SoundPart part;
    if (!readText(s, "sound", "sound.sound", part.sound) || !readBool(s, "loop", "sound.loop", part.loop) ||
        !readBool(s, "music", "sound.music", part.music) ||
        !readBool(s, "removeWhenDone", "sound.removeWhenDone", part.removeWhenDone))
      return false;
    if (part.sound.empty()) return ctx.fail("sound.sound", "names no sound");
    out.sound = part;
  }
  if (j.contains("button")) {
    const json& b = j["button"];
    if (!b.is_object()) return ctx.fail("button", "expected an object");
    if (!onlyKeys(b, {"size", "target", "component", "operation"}, unknown)) return ctx.fail("button." + unknown, "unknown field");
    ButtonPart part;
    if (!readVec2(b, "size", "button.size", part.size) || !readText(b, "target", "button.target", part.target) ||
        !readText(b, "component", "button.component", part.component) ||
        !readText(b, "operation", "button.operation", part.operation))
      return false;
    if (part.component.empty() || part.operation.empty())
      return ctx.fail("button", "needs a component and an operation");
    out.button = part;
  }
  if (j.contains("components")) {
    if (!j["components"].is_array()) return ctx.fail("components", "expected a list");
    for (const json& c : j["components"]) {
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
        return ctx.fail("components", "each component needs a text \"type\"");
      if (!onlyKeys(c, {"type", "fields"}, unknown)) return ctx.fail("components." + unknown, "unknown field");
      ComponentData cd;
      cd.type = c["type"].get<std::string>();
      if (!registry_.find(cd.type)) return ctx.fail("components", "unknown component \"" + cd.type + "\"");
      if (c.contains("fields")) {
        if (!c["fields"].is_object()) return ctx.fail(cd.type, "fields must be an object");
        cd.fields = c["fields"];
      }
      out.components.push_back(std::move(cd));
    }
  }
  if (j.contains("children")) {
    if (!j["children"].is_array()) return ctx.fail("children", "expected a list");
    for (const json& c : j["children"]) {
      ObjectData child;
      if (!parseObject(c, child, ctx)) return false;
      out.children.push_back(std::move(child));
    }
  }
  ctx.objectPath = parentPath;
  return true;
}

bool DataLoader::checkField(const ComponentData& c, const std::string& field, const json& value, const ObjectData& o,
                            Context& ctx) {
  (void)o;
  auto component = registry_.find(c.type)->make();
  Describe d(component.get());
  component->describe(d);
  const FieldEntry* entry = d.field(field);
  const std::string name = c.type + "." + field;
  if (!entry) return ctx.fail(name, "unknown field of " + c.type);
  if (!entry->setting) return ctx.fail(name, "is not a setting and cannot be given in data");

  auto objectName = [&](const json& v) -> bool {
    if (v.is_null()) return true;
    if (!v.is_string()) return ctx.fail(name, "expected the name of an object or null");
    if (!ctx.objectNames.count(v.get<std::string>()))
      return ctx.fail(name, "refers to no object named \"" + v.get<std::string>() + "\"");
    return true;
  };
  auto templateName = [&](const json& v) -> bool {
    if (v.is_null()) return true;
    if (!v.is_string()) return ctx.fail(name, "expected the name of a template or null");
    std::string err;
    if (!loadTemplate(v.get<std::string>(), err)) {
      ctx.error = err;
      if (err.rfind("no template", 0) == 0) return ctx.fail(name, err);
      return false;
    }
    return true;
  };

  return std::visit(
      [&](auto* p) -> bool {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, bool>) {
          return value.is_boolean() || ctx.fail(name, "expected true or false");
        } else if constexpr (std::is_same_v<T, int>) {
          return (value.is_number_integer()) || ctx.fail(name, "expected a whole number");
        } else if constexpr (std::is_same_v<T, float>) {
          return isNumber(value) || ctx.fail(name, "expected a number");
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value.is_string() || ctx.fail(name, "expected text");
        } else if constexpr (std::is_same_v<T, Color>) {
          return parseColor(value).has_value() || ctx.fail(name, "expected a colour");
        } else if constexpr (std::is_same_v<T, Vec2>) {
          return vec2(value).has_value() || ctx.fail(name, "expected [x, y] numbers");
        } else if constexpr (std::is_same_v<T, Vec3>) {
          return vec3(value).has_value() || ctx.fail(name, "expected [x, y, z] numbers");
        } else if constexpr (std::is_same_v<T, ObjectRef>) {
          return objectName(value);
        } else if constexpr (std::is_same_v<T, TemplateRef>) {
          return templateName(value);
        } else if constexpr (std::is_same_v<T, SpriteRef>) {
          if (value.is_null()) return true;
          if (!value.is_string()) return ctx.fail(name, "expected a sprite name");
          return spriteExists(value.get<std::string>()) ||
                 ctx.fail(name, "no sprite named \"" + value.get<std::string>() + "\" in assets/sprites");
        } else {
          if (!value.is_array()) return ctx.fail(name, "expected a list");
          for (const json& e : value) {
            using E = typename T::value_type;
            if constexpr (std::is_same_v<E, ObjectRef>) {
              if (!objectName(e)) return false;
            } else if constexpr (std::is_same_v<E, TemplateRef>) {
              if (!templateName(e)) return false;
            } else if constexpr (std::is_same_v<E, int>) {
              if (!e.is_number_integer()) return ctx.fail(name, "expected a list of whole numbers");
            } else if constexpr (std::is_same_v<E, float>) {
              if (!isNumber(e)) return ctx.fail(name, "expected a list of numbers");
            } else {
              if (!e.is_string()) return ctx.fail(name, "expected a list of texts");
            }
          }
          return true;
        }
      },
      entry->pointer);
}

bool DataLoader::checkComponents(const ObjectData& o, Context& ctx) {
  const std::string parentPath = ctx.objectPath;
  ctx.objectPath = parentPath.empty() ? o.name : parentPath + "/" + o.name;
  for (const auto& c : o.components)
    for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
      if (!checkField(c, it.key(), it.value(), o, ctx)) return false;
  for (const auto& child : o.children)
    if (!checkComponents(child, ctx)) return false;
  ctx.objectPath = parentPath;
  return true;
}

std::optional<SceneData> DataLoader::loadScene(const std::string& name, std::string& error) {
  const auto path = assets_ / "scenes" / (name + ".json");
  auto text = readFile(path);
  if (!text) {
    error = "assets/scenes/" + name + ".json: no such scene";
    return std::nullopt;
  }
  return parseScene(*text, "assets/scenes/" + name + ".json", error);
}

std::optional<SceneData> DataLoader::parseScene(const std::string& text, const std::string& file, std::string& error) {
  auto j = parseJson(text, file, error);
  if (!j) return std::nullopt;
  Context ctx;
  ctx.file = file;
  SceneData scene;
  std::string unknown;
  if (!j->is_object()) {
    error = file + ": a scene must be a JSON object";
    return std::nullopt;
  }
  if (!onlyKeys(*j, {"name", "gravity", "fixedStep", "background", "objects"}, unknown)) {
    ctx.fail(unknown, "unknown field");
    error = ctx.error;
    return std::nullopt;
  }
  if (j->contains("name") && (*j)["name"].is_string()) scene.name = (*j)["name"].get<std::string>();
  if (j->contains("gravity")) {
    auto g = vec2((*j)["gravity"]);
    if (!g) {
      ctx.fail("gravity", "expected [x, y] numbers");
      error = ctx.error;
      return std::nullopt;
    }
    scene.gravity = *g;
  }
  if (j->contains("fixedStep")) {
    // Below a millisecond a frame would spend itself on physics steps.
    if (!isNumber((*j)["fixedStep"]) || (*j)["fixedStep"].get<float>() < 0.001f) {
      ctx.fail("fixedStep", "expected a number of seconds, 0.001 or more");
      error = ctx.error;
      return std::nullopt;
    }
    scene.fixedStep = (*j)["fixedStep"].get<float>();
  }
  if (j->contains("background")) {
    auto c = parseColor((*j)["background"]);
    if (!c) {
      ctx.fail("background", "expected a colour");
      error = ctx.error;
      return std::nullopt;
    }
    scene.background = *c;
  }
  if (!j->contains("objects") || !(*j)["objects"].is_array()) {
    ctx.fail("objects", "a scene needs a list of objects");
    error = ctx.error;
    return std::nullopt;
  }
  for (const json& o : (*j)["objects"]) {
    ObjectData od;
    if (!parseObject(o, od, ctx)) {
      error = ctx.error;
      return std::nullopt;
    }
    scene.objects.push_back(std::move(od));
  }
  for (const auto& o : scene.objects) collectNames(o, ctx.objectNames);
  for (const auto& o : scene.objects)
    if (!checkComponents(o, ctx)) {
      error = ctx.error;
      return std::nullopt;
    }
  return scene;
}

const Template* DataLoader::loadTemplate(const std::string& name, std::string& error) {
  if (auto it = templates_.find(name); it != templates_.end()) return it->second.get();
  const auto path = assets_ / "templates" / (name + ".json");
  auto text = readFile(path);
  if (!text) {
    error = "no template named \"" + name + "\" (assets/templates/" + name + ".json)";
    return nullptr;
  }
  return parseTemplate(name, *text, "assets/templates/" + name + ".json", error);
}

const Template* DataLoader::parseTemplate(const std::string& name, const std::string& text, const std::string& file,
                                          std::string& error) {
  auto j = parseJson(text, file, error);
  if (!j) return nullptr;
  Context ctx;
  ctx.file = file;
  ObjectData root;
  if (!parseObject(*j, root, ctx)) {
    error = ctx.error;
    return nullptr;
  }
  return addTemplateChecked(name, std::move(root), ctx, error);
}

const Template* DataLoader::addTemplate(const std::string& name, ObjectData root, std::string& error) {
  Context ctx;
  ctx.file = "template " + name;
  return addTemplateChecked(name, std::move(root), ctx, error);
}

const Template* DataLoader::addTemplateChecked(const std::string& name, ObjectData root, Context& ctx,
                                               std::string& error) {
  // In the cache before its settings are checked, so that a template may name itself (a spawner
  // that makes more of its own kind).
  auto tpl = std::make_unique<Template>();
  tpl->name = name;
  tpl->root = std::move(root);
  const Template* result = tpl.get();
  templates_[name] = std::move(tpl);
  collectNames(result->root, ctx.objectNames);
  if (!checkComponents(result->root, ctx)) {
    templates_.erase(name);
    error = ctx.error;
    return nullptr;
  }
  return result;
}

}  // namespace kip
