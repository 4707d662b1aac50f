// The object parser: one object of a scene or template file, with its parts and children, read
// into ObjectData. Every field is checked as it is read, and the first wrong one is reported in
// one line naming the file, the object and the field.
#include "platform/engine/ObjectParser.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/core/OneLine.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/DataLoader.h"

namespace kip {

using nlohmann::json;

// Builds the message from the outside in, for example `level.json: object "Ship/Gun": field
// "body.mass": must be ...`, leaving out the object or field part when it is empty. It returns
// false so that a reader can write `return ctx.fail(...)`. A second call would overwrite the first
// message, so callers must stop at the first failure.
bool LoadContext::fail(const std::string& field, const std::string& what) {
  std::ostringstream s;
  s << file;
  if (!objectPath.empty()) s << ": object \"" << objectPath << "\"";
  if (!field.empty()) s << ": field \"" << field << "\"";
  s << ": " << what;
  error = oneLine(s.str());
  return false;
}

// The test is made on the value after conversion to float, because a number that is finite as a
// double can still become infinite as a float. Text such as "3" and booleans are not numbers here
// and are refused, not converted.
bool isGameNumber(const json& j) { return j.is_number() && std::isfinite(j.get<float>()); }

std::optional<Vec2> readVec2(const json& j) {
  if (!j.is_array() || j.size() != 2 || !isGameNumber(j[0]) || !isGameNumber(j[1])) return std::nullopt;
  return Vec2{j[0].get<float>(), j[1].get<float>()};
}

// The length is checked before any element is touched, so the indexing below stays in range. With
// two elements the caller's `z` fills the third: [4, 5] with z = 1 gives (4, 5, 1).
std::optional<Vec3> readVec3(const json& j, float z) {
  if (!j.is_array() || (j.size() != 2 && j.size() != 3)) return std::nullopt;
  for (const auto& e : j)
    if (!isGameNumber(e)) return std::nullopt;
  return Vec3{j[0].get<float>(), j[1].get<float>(), j.size() == 3 ? j[2].get<float>() : z};
}

// `j` must already be known to be an object, since it.key() throws for other JSON values; callers
// test is_object() first. nlohmann's default object is sorted by key, so with several unknown keys
// the one reported is the first in key order, not in file order.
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

namespace {

// Readers of one optional field of a part; each is true when the field is absent or good.
bool readColor(const json& part, const char* field, Color& into, LoadContext& ctx) {
  // The key is fixed, while `field` is only the dotted name shown in the error, such as
  // "text.color". An absent colour leaves `into` alone, so the default of the part struct stands.
  if (!part.contains("color")) return true;
  auto c = parseColor(part["color"]);
  if (!c) return ctx.fail(field, "expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]");
  into = *c;
  return true;
}

bool readBool(const json& part, const char* key, const std::string& field, bool& into, LoadContext& ctx) {
  // The contains() test has to come first: operator[] on a const json must not be given a key that
  // is missing. The readers below follow the same pattern.
  if (!part.contains(key)) return true;
  if (!part[key].is_boolean()) return ctx.fail(field, "expected true or false");
  into = part[key].get<bool>();
  return true;
}

bool readFloat(const json& part, const char* key, const std::string& field, float& into, LoadContext& ctx) {
  if (!part.contains(key)) return true;
  if (!isGameNumber(part[key])) return ctx.fail(field, "expected a number");
  into = part[key].get<float>();
  return true;
}

bool readText(const json& part, const char* key, const std::string& field, std::string& into, LoadContext& ctx) {
  if (!part.contains(key)) return true;
  if (!part[key].is_string()) return ctx.fail(field, "expected text");
  into = part[key].get<std::string>();
  return true;
}

// Unlike the scalar readers, this converts and checks in one go through readVec2, so `into`
// changes only when both numbers are good, never by half.
bool readVec2Field(const json& part, const char* key, const std::string& field, Vec2& into, LoadContext& ctx) {
  if (!part.contains(key)) return true;
  auto v = readVec2(part[key]);
  if (!v) return ctx.fail(field, "expected [x, y] numbers");
  into = *v;
  return true;
}

}  // namespace

bool ObjectParser::spriteExists(const std::string& name) const {
  // A sprite is a file of assets/sprites, never a path: a name that climbs out, or one longer
  // than the file system allows, names no sprite.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  // The error_code overload makes exists() return false instead of throwing when the path cannot
  // be looked up, for instance because the name is too long. Either picture format is enough.
  std::error_code ec;
  return std::filesystem::exists(assets_ / "sprites" / (name + ".kpx"), ec) ||
         std::filesystem::exists(assets_ / "sprites" / (name + ".png"), ec);
}

// Reads one object and, by recursion, its children, in the order name, own parts, children. On
// failure `out` is left half filled and the path and depth in `ctx` are not wound back, so neither
// should be used for further reading; on success both are back as they were on entry.
bool ObjectParser::parse(const json& j, ObjectData& out, LoadContext& ctx) const {
  const std::string parentPath = ctx.objectPath;
  // Until the name is read, ctx.objectPath still holds the parent's path, so these first errors
  // name the parent of the faulty object, or just the file for a root.
  if (!j.is_object()) return ctx.fail("", "an object must be a JSON object");
  if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
    return ctx.fail("name", "every object needs a non-empty text name");
  out.name = j["name"].get<std::string>();
  // From here on errors name this object: "Gun" inside "Ship" is reported as "Ship/Gun".
  ctx.objectPath = parentPath.empty() ? out.name : parentPath + "/" + out.name;
  // `ctx` is shared by the whole recursion, so this counts all objects of the file at every depth,
  // not the children of one parent: number 2000 passes and number 2001 fails.
  if (++ctx.objects > kMostObjects)
    return ctx.fail("", "more than " + std::to_string(kMostObjects) + " objects in one file");

  std::string unknown;
  if (!onlyKeys(j, {"name", "tag", "active", "position", "rotation", "scale", "sprite", "text", "image", "body",
                    "colliders", "sound", "button", "components", "children"},
                unknown))
    return ctx.fail(unknown, "unknown field");

  // The order matters: parseColliders looks at out.scale and out.body, so parseTransform and
  // parseBody must have run before it. The || chain stops at the first failure and so keeps its
  // message.
  if (!parseTransform(j, out, ctx) || !parseLooks(j, out, ctx) || !parseBody(j, out, ctx) ||
      !parseColliders(j, out, ctx) || !parseSoundAndButton(j, out, ctx) || !parseComponents(j, out, ctx))
    return false;

  if (j.contains("children")) {
    if (!j["children"].is_array()) return ctx.fail("children", "expected a list");
    if (!j["children"].empty() && ctx.depth + 1 >= kDeepestObject)
      return ctx.fail("children", "objects nested more than " + std::to_string(kDeepestObject) + " deep");
    // Raised once for the whole list, as siblings share a depth, and lowered again after the loop.
    ++ctx.depth;
    for (const json& c : j["children"]) {
      ObjectData child;
      if (!parse(c, child, ctx)) return false;
      // File order must be kept: Engine::checkBodies and Engine::makeBodies pair data.children[i]
      // with the i-th child object built from it.
      out.children.push_back(std::move(child));
    }
    --ctx.depth;
  }
  ctx.objectPath = parentPath;
  return true;
}

bool ObjectParser::parseTransform(const json& j, ObjectData& out, LoadContext& ctx) const {
  if (j.contains("tag")) {
    if (!j["tag"].is_string()) return ctx.fail("tag", "expected text");
    out.tag = j["tag"].get<std::string>();
  }
  if (j.contains("active")) {
    if (!j["active"].is_boolean()) return ctx.fail("active", "expected true or false");
    out.active = j["active"].get<bool>();
  }
  // Both fields share one reader; a missing z becomes 0, and a missing field keeps the default in
  // ObjectData.
  for (auto [key, target] : {std::pair{"position", &out.position}, std::pair{"rotation", &out.rotation}}) {
    if (!j.contains(key)) continue;
    auto v = readVec3(j[key]);
    if (!v) return ctx.fail(key, "expected [x, y] or [x, y, z] numbers");
    *target = *v;
  }
  if (j.contains("scale")) {
    // A single number scales x and y alike and leaves z at 1: 2 gives (2, 2, 1), and [2, 3] gives
    // (2, 3, 1). The default z is 1, not 0, so that leaving it out does not flatten the object.
    // Zero and negative scales pass here; parseColliders refuses a zero x or y when there are
    // colliders.
    auto v = isGameNumber(j["scale"]) ? std::optional<Vec3>(Vec3{j["scale"].get<float>(), j["scale"].get<float>(), 1})
                                      : readVec3(j["scale"], 1);
    if (!v) return ctx.fail("scale", "expected a number or [x, y] or [x, y, z]");
    out.scale = *v;
  }
  return true;
}

bool ObjectParser::parseLooks(const json& j, ObjectData& out, LoadContext& ctx) const {
  std::string unknown;
  if (j.contains("sprite")) {
    const json& s = j["sprite"];
    if (!s.is_object()) return ctx.fail("sprite", "expected {\"name\": ...}");
    if (!onlyKeys(s, {"name", "color", "visible", "ui", "zOffset"}, unknown)) return ctx.fail("sprite." + unknown, "unknown field");
    SpritePart part;
    if (!readText(s, "name", "sprite.name", part.name, ctx)) return false;
    // A sprite without a name, or with an empty one, is accepted and no file is looked for. Only a
    // name that is given has to exist.
    if (!part.name.empty() && !spriteExists(part.name))
      return ctx.fail("sprite.name", "no sprite named \"" + part.name + "\" in assets/sprites");
    if (!readColor(s, "sprite.color", part.color, ctx) || !readBool(s, "visible", "sprite.visible", part.visible, ctx) ||
        !readBool(s, "ui", "sprite.ui", part.ui, ctx) || !readFloat(s, "zOffset", "sprite.zOffset", part.zOffset, ctx))
      return false;
    // Stored only after every field has passed, so a part that is present in `out` is complete.
    // The other parts are handled the same way.
    out.sprite = part;
  }
  if (j.contains("text")) {
    const json& t = j["text"];
    if (!t.is_object()) return ctx.fail("text", "expected {\"text\": ...}");
    if (!onlyKeys(t, {"text", "color", "size", "ui"}, unknown)) return ctx.fail("text." + unknown, "unknown field");
    TextPart part;
    // The limits checked after this count bytes, not letters, since the JSON text is UTF-8, and
    // count line breaks: 15 breaks make 16 lines and pass, a 16th is refused.
    if (!readText(t, "text", "text.text", part.text, ctx) || !readColor(t, "text.color", part.color, ctx) ||
        !readFloat(t, "size", "text.size", part.size, ctx) || !readBool(t, "ui", "text.ui", part.ui, ctx))
      return false;
    // A text is drawn as one picture: 20,000 lines of it took seconds and gigabytes a frame.
    if (part.text.size() > kLongestText || std::count(part.text.begin(), part.text.end(), '\n') >= kMostTextLines)
      return ctx.fail("text.text", "longer than " + std::to_string(kLongestText) + " characters or " +
                                       std::to_string(kMostTextLines) + " lines");
    out.text = part;
  }
  if (j.contains("image")) {
    const json& im = j["image"];
    if (!im.is_object()) return ctx.fail("image", "expected {\"size\": [w, h]}");
    if (!onlyKeys(im, {"size", "color", "ui"}, unknown)) return ctx.fail("image." + unknown, "unknown field");
    ImagePart part;
    if (!readVec2Field(im, "size", "image.size", part.size, ctx) || !readColor(im, "image.color", part.color, ctx) ||
        !readBool(im, "ui", "image.ui", part.ui, ctx))
      return false;
    out.image = part;
  }
  return true;
}

bool ObjectParser::parseBody(const json& j, ObjectData& out, LoadContext& ctx) const {
  // Leaving out.body empty is meaningful: parseColliders later refuses colliders on such an
  // object.
  if (!j.contains("body")) return true;
  std::string unknown;
  const json& b = j["body"];
  if (!b.is_object()) return ctx.fail("body", "expected an object");
  if (!onlyKeys(b, {"type", "mass", "gravityScale", "drag", "velocity", "fixedRotation"}, unknown))
    return ctx.fail("body." + unknown, "unknown field");
  BodyData part;
  // The default goes through the same comparison as a value from the file, so a body without a
  // type is dynamic. The match is exact, and "Static" is refused.
  std::string type = "dynamic";
  if (!readText(b, "type", "body.type", type, ctx)) return false;
  if (type == "dynamic") part.type = BodyKind::Dynamic;
  else if (type == "kinematic") part.type = BodyKind::Kinematic;
  else if (type == "static") part.type = BodyKind::Static;
  else return ctx.fail("body.type", "expected \"dynamic\", \"kinematic\" or \"static\"");
  if (!readFloat(b, "mass", "body.mass", part.mass, ctx) ||
      !readFloat(b, "gravityScale", "body.gravityScale", part.gravityScale, ctx) ||
      !readFloat(b, "drag", "body.drag", part.drag, ctx) ||
      !readVec2Field(b, "velocity", "body.velocity", part.velocity, ctx) ||
      !readBool(b, "fixedRotation", "body.fixedRotation", part.fixedRotation, ctx))
    return false;
  // Beyond these Box2D's sums leave the floats (a gravity scale of 3e38, a mass of 1e-45).
  if (part.mass < 1e-6f || part.mass > 1e6f) return ctx.fail("body.mass", "must be from 0.000001 to 1000000");
  // The limits are inclusive, and fabs covers both signs: -100 passes, -100.5 does not.
  if (std::fabs(part.gravityScale) > 100) return ctx.fail("body.gravityScale", "must be from -100 to 100");
  if (part.drag < 0 || part.drag > 1000) return ctx.fail("body.drag", "must be from 0 to 1000");
  if (std::fabs(part.velocity.x) > 10000 || std::fabs(part.velocity.y) > 10000)
    return ctx.fail("body.velocity", "must be from -10000 to 10000 in both directions");
  // Counted across the whole file like the objects, and only once the body's own values are good,
  // so a bad value is reported before the total.
  if (++ctx.bodies > kMostBodies) return ctx.fail("body", "more than " + std::to_string(kMostBodies) + " bodies in one file");
  out.body = part;
  return true;
}

bool ObjectParser::parseColliders(const json& j, ObjectData& out, LoadContext& ctx) const {
  if (!j.contains("colliders")) return true;
  std::string unknown;
  if (!j["colliders"].is_array()) return ctx.fail("colliders", "expected a list");
  int i = 0;
  for (const json& c : j["colliders"]) {
    // The index is zero-based and goes into every field name, so a bad radius in the second
    // collider is reported as "colliders[1].radius".
    const std::string f = "colliders[" + std::to_string(i++) + "]";
    if (!c.is_object()) return ctx.fail(f, "expected an object");
    if (!onlyKeys(c, {"shape", "offset", "radius", "size", "trigger", "enabled", "friction", "bounciness"}, unknown))
      return ctx.fail(f + "." + unknown, "unknown field");
    ColliderData part;
    // Starts empty so that a missing shape falls through to the error below: unlike a body's type,
    // the shape has no default.
    std::string shape;
    if (!readText(c, "shape", f + ".shape", shape, ctx)) return false;
    if (shape == "circle") part.kind = ColliderKind::Circle;
    else if (shape == "box") part.kind = ColliderKind::Box;
    else return ctx.fail(f + ".shape", "expected \"circle\" or \"box\"");
    // Radius and size are both read, and must be well formed, whatever the shape is. Only the one
    // the shape uses has to be positive, so a circle may carry a size of [0, 0].
    if (!readVec2Field(c, "offset", f + ".offset", part.offset, ctx) ||
        !readFloat(c, "radius", f + ".radius", part.radius, ctx) || !readVec2Field(c, "size", f + ".size", part.size, ctx) ||
        !readBool(c, "trigger", f + ".trigger", part.trigger, ctx) ||
        !readBool(c, "enabled", f + ".enabled", part.enabled, ctx) ||
        !readFloat(c, "friction", f + ".friction", part.friction, ctx) ||
        !readFloat(c, "bounciness", f + ".bounciness", part.bounciness, ctx))
      return false;
    // The physics world takes no shape without an area.
    if (part.kind == ColliderKind::Circle && part.radius <= 0) return ctx.fail(f + ".radius", "must be above 0");
    if (part.kind == ColliderKind::Box && (part.size.x <= 0 || part.size.y <= 0))
      return ctx.fail(f + ".size", "must be above 0 in both directions");
    if (part.friction < 0 || part.friction > 100) return ctx.fail(f + ".friction", "must be from 0 to 100");
    if (part.bounciness < 0 || part.bounciness > 10) return ctx.fail(f + ".bounciness", "must be from 0 to 10");
    out.colliders.push_back(part);
  }
  // Tested after the loop, so an empty list is fine without a body.
  if (!out.colliders.empty() && !out.body) return ctx.fail("colliders", "colliders need a body");
  // Collider sizes are multiplied by the scale.
  if (!out.colliders.empty() && (out.scale.x == 0 || out.scale.y == 0))
    return ctx.fail("scale", "an object with colliders cannot have a scale of 0");
  // Only the object's own scale is known here. The effect of the parents' scales on collider sizes
  // is checked by Engine::checkBodies once the tree is built.
  return true;
}

bool ObjectParser::parseSoundAndButton(const json& j, ObjectData& out, LoadContext& ctx) const {
  std::string unknown;
  if (j.contains("sound")) {
    const json& s = j["sound"];
    if (!s.is_object()) return ctx.fail("sound", "expected an object");
    if (!onlyKeys(s, {"sound", "loop", "music", "removeWhenDone"}, unknown)) return ctx.fail("sound." + unknown, "unknown field");
    SoundPart part;
    if (!readText(s, "sound", "sound.sound", part.sound, ctx) || !readBool(s, "loop", "sound.loop", part.loop, ctx) ||
        !readBool(s, "music", "sound.music", part.music, ctx) ||
        !readBool(s, "removeWhenDone", "sound.removeWhenDone", part.removeWhenDone, ctx))
      return false;
    // A missing name and an empty one are treated alike. Whether such a sound exists is not
    // checked here.
    if (part.sound.empty()) return ctx.fail("sound.sound", "names no sound");
    out.sound = part;
  }
  if (j.contains("button")) {
    const json& b = j["button"];
    if (!b.is_object()) return ctx.fail("button", "expected an object");
    if (!onlyKeys(b, {"size", "target", "component", "operation"}, unknown)) return ctx.fail("button." + unknown, "unknown field");
    ButtonPart part;
    if (!readVec2Field(b, "size", "button.size", part.size, ctx) || !readText(b, "target", "button.target", part.target, ctx) ||
        !readText(b, "component", "button.component", part.component, ctx) ||
        !readText(b, "operation", "button.operation", part.operation, ctx))
      return false;
    // Both must be given, because together they say what a press runs. The target may stay empty,
    // which stands for the button's own object.
    if (part.component.empty() || part.operation.empty())
      return ctx.fail("button", "needs a component and an operation");
    out.button = part;
  }
  return true;
}

bool ObjectParser::parseComponents(const json& j, ObjectData& out, LoadContext& ctx) const {
  if (!j.contains("components")) return true;
  std::string unknown;
  if (!j["components"].is_array()) return ctx.fail("components", "expected a list");
  for (const json& c : j["components"]) {
    // The object test must come before onlyKeys, which needs an object, and the type is needed for
    // the messages that follow.
    if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
      return ctx.fail("components", "each component needs a text \"type\"");
    if (!onlyKeys(c, {"type", "fields"}, unknown)) return ctx.fail("components." + unknown, "unknown field");
    ComponentData cd;
    cd.type = c["type"].get<std::string>();
    // Engine::addComponent returns null for an unregistered type and Engine::applySettings uses
    // its result without a test, so an unknown type has to be stopped here.
    if (!registry_.find(cd.type)) return ctx.fail("components", "unknown component \"" + cd.type + "\"");
    if (c.contains("fields")) {
      if (!c["fields"].is_object()) return ctx.fail(cd.type, "fields must be an object");
      // The settings are copied as raw JSON, with their names and values not examined here.
      // Engine::applySettings turns them into typed fields later, when the objects they may refer
      // to exist.
      cd.fields = c["fields"];
    }
    // Nothing refuses a type that is listed twice; each entry becomes a component of its own,
    // added in file order.
    out.components.push_back(std::move(cd));
  }
  return true;
}

}  // namespace kip
