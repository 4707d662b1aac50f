#pragma once
// The object parser: one object tree of a scene or template file read into ObjectData, every
// field checked as it is read. Used by the data loader only; LoadContext carries the file and
// the object being read, so that an error names both.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/SceneData.h"

namespace kip {

class ComponentRegistry;

struct LoadContext {
  std::string file;
  std::string objectPath;             // "Parent/Child" of the object being read
  std::set<std::string> objectNames;  // names an object setting may refer to
  int depth = 0;                      // of the object being read: 1 for a scene's own objects
  int objects = 0;                    // read so far in this file
  int bodies = 0;
  std::string templateName;           // of the template being read; empty for a scene
  std::string error;

  // Sets the one-line error: file, object, field, what is wrong; always false.
  bool fail(const std::string& field, const std::string& what);
};

// What one file may hold. Shipped scenes nest three deep and hold under a hundred objects;
// far beyond these a file is a mistake, and would only stall or overflow the game.
inline constexpr int kDeepestObject = 32;
inline constexpr int kMostObjects = 2000;
// Bodies piled on one another cost Box2D the square of their number: 2000 took seconds a frame.
inline constexpr int kMostBodies = 256;
inline constexpr std::size_t kLongestText = 1000;
inline constexpr long kMostTextLines = 16;

// A number the game can hold: JSON allows 1e300, a float does not.
bool isGameNumber(const nlohmann::json& j);
std::optional<Vec2> readVec2(const nlohmann::json& j);
// [x, y] or [x, y, z]; z defaults to `z`.
std::optional<Vec3> readVec3(const nlohmann::json& j, float z = 0);
// Whether `j` has only keys that `known` lists; else `unknown` is the first other key.
bool onlyKeys(const nlohmann::json& j, std::initializer_list<const char*> known, std::string& unknown);

class ObjectParser {
 public:
  ObjectParser(const ComponentRegistry& registry, const std::filesystem::path& assets)
      : registry_(registry), assets_(assets) {}
  bool parse(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;
  bool spriteExists(const std::string& name) const;

 private:
  bool parseTransform(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;
  bool parseLooks(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;
  bool parseBody(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;
  bool parseColliders(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;
  bool parseSoundAndButton(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;
  bool parseComponents(const nlohmann::json& j, ObjectData& out, LoadContext& ctx) const;

  const ComponentRegistry& registry_;
  const std::filesystem::path& assets_;
};

}  // namespace kip
