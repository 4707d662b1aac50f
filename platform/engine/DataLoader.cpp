// The data loader: scene and template files read, parsed by the object parser and checked
// against the component registry, whole, before anything is built.
#include "platform/engine/DataLoader.h"

#include <cmath>
#include <limits>

#include "platform/core/OneLine.h"
#include "platform/core/WholeFile.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/ObjectParser.h"

namespace kip {

using nlohmann::json;

namespace {

// Scenes and templates are named, not given as paths: a name is one file of its folder.
bool fileName(const std::string& name) {
  // A slash would lead out of the folder, and a NUL would cut the path short when it reaches the
  // system. A refused name never touches the disk; the callers report it as a file that does not
  // exist.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name != "." && name != "..";
}

// A scene or template file is a few kilobytes; one far larger, a folder or a device is refused
// rather than read for ever.
constexpr std::uintmax_t kLargestFile = 16u << 20;

// The file's text; or nothing, and `tooLarge` set when that is why.
std::optional<std::string> readFile(const std::filesystem::path& path, bool& tooLarge) {
  std::error_code ec;
  tooLarge = false;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  if (std::filesystem::file_size(path, ec) > kLargestFile) {
    tooLarge = true;
    return std::nullopt;
  }
  return readWholeFile(path);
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

// JSON nested this deep is no scene: the depth is bounded while the text is read, so that nothing
// after (copies, comparisons, the object parser) recurses without end.
constexpr int kDeepestJson = 100;

// Not derived from a json exception, so the handlers for bad JSON do not take it and the depth
// gets a message of its own.
struct TooDeep {};

std::optional<json> parseJson(const std::string& text, const std::string& file, std::string& error) {
  try {
    // The outermost value opens at depth 0, so the hundredth nested one opens at 99 and passes,
    // and the next, at 100, is refused. Throwing stops the reading there; returning false would
    // only drop the value and read on.
    return json::parse(text, [](int depth, json::parse_event_t event, json&) {
      if (depth >= kDeepestJson && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
        throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    error = oneLine(file) + ": values nested more than " + std::to_string(kDeepestJson) + " deep";
    return std::nullopt;
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // nlohmann's message starts with "[json.exception.parse_error.101] parse error at line ..."
    auto colon = what.find(": ");
    // The library counts bytes from 1 and wherein from 0, hence the subtraction, with 0 kept at 0.
    // Cutting after the first ": " also drops the library's own position, which would repeat the
    // one written here.
    error = oneLine(file + ": " + wherein(text, e.byte == 0 ? 0 : e.byte - 1) + ": bad JSON" +
                    (colon == std::string::npos ? "" : " (" + what.substr(colon + 2) + ")"));
    return std::nullopt;
  } catch (const json::exception& e) {
    // A number too large for a double comes out as out_of_range, with no position; the message
    // quotes the number, so find it in the text.
    std::string what = e.what();
    auto close = what.find("] ");
    if (close != std::string::npos) what = what.substr(close + 2);
    // Stays empty when the message quotes nothing or the quoted number is not found in the text;
    // the error then goes out without a position.
    std::string where;
    if (auto open = what.find('\''); open != std::string::npos) {
      auto end = what.find('\'', open + 1);
      auto at = end == std::string::npos ? std::string::npos : text.find(what.substr(open + 1, end - open - 1));
      if (at != std::string::npos) where = wherein(text, at) + ": ";
    }
    error = oneLine(file + ": " + where + "bad JSON (" + what + ")");
    return std::nullopt;
  }
}

}  // namespace

// Takes "#rrggbb", "#rrggbbaa" or a list of 3 or 4 numbers, and gives nothing for the rest. Alpha
// is 1 when left out. Checking the field and reading the scene background both go through here.
std::optional<Color> parseColor(const json& j) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
    for (std::size_t i = 1; i < s.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    // The digits have been checked above, so stoi cannot throw or stop early. "#ff8000" gives 255,
    // 128 and 0, that is 1, about 0.502 and 0.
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

namespace {

// Needs a value already known to be an integer. Unsigned values are compared as such first: read
// as int64, 18446744073709551615 would turn into -1 and pass.
bool fitsInt(const json& j) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  const std::int64_t v = j.get<std::int64_t>();
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

}  // namespace

DataLoader::DataLoader(std::filesystem::path assets, const ComponentRegistry& registry)
    : assets_(std::move(assets)), registry_(registry) {}

bool DataLoader::spriteExists(const std::string& name) const { return ObjectParser(registry_, assets_).spriteExists(name); }

namespace {

// Takes in the whole tree below the object; a name used twice is kept once.
void collectNames(const ObjectData& o, std::set<std::string>& names) {
  names.insert(o.name);
  for (const auto& c : o.children) collectNames(c, names);
}

}  // namespace

bool DataLoader::checkField(const ComponentData& c, const Describe& d, const std::string& field, const json& value,
                            LoadContext& ctx) {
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
    // A template that makes more of itself makes them by the frame, each of which makes more:
    // the run grows without end, so such a file is refused here, before it is ever made.
    if (!ctx.templateName.empty() && v.get<std::string>() == ctx.templateName)
      return ctx.fail(name, "names its own template \"" + ctx.templateName + "\": it would make copies of itself without end");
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
          // A whole number the game's int holds: 1e10 would wrap to another count.
          return (value.is_number_integer() && fitsInt(value)) || ctx.fail(name, "expected a whole number");
        } else if constexpr (std::is_same_v<T, float>) {
          return isGameNumber(value) || ctx.fail(name, "expected a number");
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value.is_string() || ctx.fail(name, "expected text");
        } else if constexpr (std::is_same_v<T, Color>) {
          return parseColor(value).has_value() || ctx.fail(name, "expected a colour");
        } else if constexpr (std::is_same_v<T, Vec2>) {
          return readVec2(value).has_value() || ctx.fail(name, "expected [x, y] numbers");
        } else if constexpr (std::is_same_v<T, Vec3>) {
          return readVec3(value).has_value() || ctx.fail(name, "expected [x, y, z] numbers");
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
              if (!e.is_number_integer() || !fitsInt(e)) return ctx.fail(name, "expected a list of whole numbers");
            } else if constexpr (std::is_same_v<E, float>) {
              if (!isGameNumber(e)) return ctx.fail(name, "expected a list of numbers");
            } else {
              if (!e.is_string()) return ctx.fail(name, "expected a list of texts");
            }
          }
          return true;
        }
      },
      entry->pointer);
}

bool DataLoader::checkComponents(const ObjectData& o, LoadContext& ctx) {
  const std::string parentPath = ctx.objectPath;
  ctx.objectPath = parentPath.empty() ? o.name : parentPath + "/" + o.name;
  for (const auto& c : o.components) {
    // One component of the type tells every field's kind: made once, not once a field (a scene
    // has thousands of fields, and this is much of its load on a phone). None is made for a
    // component given no fields: it is first made where the scene is built.
    if (c.fields.empty()) continue;
    auto component = registry_.find(c.type)->make();
    Describe d(component.get());
    component->describe(d);
    for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
      if (!checkField(c, d, it.key(), it.value(), ctx)) return false;
  }
  for (const auto& child : o.children)
    if (!checkComponents(child, ctx)) return false;
  ctx.objectPath = parentPath;
  return true;
}

std::optional<SceneData> DataLoader::loadScene(const std::string& name, std::string& error) {
  const auto path = assets_ / "scenes" / (name + ".json");
  bool tooLarge = false;
  auto text = fileName(name) ? readFile(path, tooLarge) : std::nullopt;
  if (!text) {
    error = oneLine("assets/scenes/" + name + ".json: " + (tooLarge ? "larger than 16 MB" : "no such scene"));
    return std::nullopt;
  }
  return parseScene(*text, "assets/scenes/" + name + ".json", error);
}

// Returns a scene only when the whole text passes; otherwise nothing, with the first problem in
// `error`. Gravity, step and background are optional and keep SceneData's defaults when absent.
std::optional<SceneData> DataLoader::parseScene(const std::string& text, const std::string& file, std::string& error) {
  auto j = parseJson(text, file, error);
  if (!j) return std::nullopt;
  LoadContext ctx;
  ctx.file = file;
  SceneData scene;
  scene.file = file;
  std::string unknown;
  if (!j->is_object()) {
    error = file + ": a scene must be a JSON object";
    return std::nullopt;
  }
  // Comes before the fields are read, so that a misspelt optional key is an error instead of
  // quietly leaving the default.
  if (!onlyKeys(*j, {"name", "gravity", "fixedStep", "background", "objects"}, unknown)) {
    ctx.fail(unknown, "unknown field");
    error = ctx.error;
    return std::nullopt;
  }
  if (j->contains("name") && (*j)["name"].is_string()) scene.name = (*j)["name"].get<std::string>();
  if (j->contains("gravity")) {
    auto g = readVec2((*j)["gravity"]);
    if (!g) {
      ctx.fail("gravity", "expected [x, y] numbers");
      error = ctx.error;
      return std::nullopt;
    }
    scene.gravity = *g;
  }
  if (j->contains("fixedStep")) {
    // Below a millisecond a frame would spend itself on physics steps.
    if (!isGameNumber((*j)["fixedStep"]) || (*j)["fixedStep"].get<float>() < 0.001f) {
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
    if (!ObjectParser(registry_, assets_).parse(o, od, ctx)) {
      error = ctx.error;
      return std::nullopt;
    }
    scene.objects.push_back(std::move(od));
  }
  // All names are gathered before any field is checked, since the first object may refer to the
  // last.
  for (const auto& o : scene.objects) collectNames(o, ctx.objectNames);
  for (const auto& o : scene.objects)
    if (!checkComponents(o, ctx)) {
      error = ctx.error;
      return std::nullopt;
    }
  return scene;
}

// A cached template is returned without looking at the disk, so one added under this name in code
// is used in place of a file, and later changes to a file already loaded are not seen.
std::shared_ptr<const Template> DataLoader::loadTemplate(const std::string& name, std::string& error) {
  if (auto it = templates_.find(name); it != templates_.end()) return it->second;
  const auto path = assets_ / "templates" / (name + ".json");
  bool tooLarge = false;
  auto text = fileName(name) ? readFile(path, tooLarge) : std::nullopt;
  if (!text) {
    // checkField recognises a missing template by the opening words "no template"; the two must
    // change together.
    error = oneLine(tooLarge ? "assets/templates/" + name + ".json: larger than 16 MB"
                             : "no template named \"" + name + "\" (assets/templates/" + name + ".json)");
    return nullptr;
  }
  return parseTemplate(name, *text, "assets/templates/" + name + ".json", error);
}

std::shared_ptr<const Template> DataLoader::parseTemplate(const std::string& name, const std::string& text,
                                                          const std::string& file, std::string& error) {
  auto j = parseJson(text, file, error);
  if (!j) return nullptr;
  LoadContext ctx;
  ctx.file = file;
  ObjectData root;
  if (!ObjectParser(registry_, assets_).parse(*j, root, ctx)) {
    error = ctx.error;
    return nullptr;
  }
  return addTemplateChecked(name, std::move(root), ctx, error);
}

// For a tree already built as data: it skips the JSON and the object parser, but its fields get
// the same check as a file's.
std::shared_ptr<const Template> DataLoader::addTemplate(const std::string& name, ObjectData root, std::string& error) {
  LoadContext ctx;
  ctx.file = "template " + name;
  return addTemplateChecked(name, std::move(root), ctx, error);
}

std::shared_ptr<const Template> DataLoader::addTemplateChecked(const std::string& name, ObjectData root,
                                                               LoadContext& ctx, std::string& error) {
  // In the cache before its settings are checked, so that templates that name each other are
  // read once each; one that names itself is refused by checkField.
  auto tpl = std::make_shared<Template>();
  tpl->name = name;
  tpl->root = std::move(root);
  std::shared_ptr<const Template> result = tpl;
  // The one it replaces lives on in the TemplateRefs that hold it.
  templates_[name] = result;
  collectNames(result->root, ctx.objectNames);
  ctx.templateName = name;
  if (!checkComponents(result->root, ctx)) {
    templates_.erase(name);
    error = ctx.error;
    return nullptr;
  }
  return result;
}

}  // namespace kip
