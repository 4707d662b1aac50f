#pragma once
// What the coin and power-ball tests share: seeds chosen for the draws a case needs, plain scene
// pieces, and readers of a component's describe table (its private state is in the dump too).
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/random/Random.h"
#include "tests/game/PlayerTestKit.h"

namespace pickuptest {

using nlohmann::json;

// The first seed whose draws, in the order the case makes them, are the ones `wanted` accepts.
inline std::uint64_t seedFor(const std::function<bool(kip::Random&)>& wanted) {
  for (std::uint64_t seed = 1; seed < 10000; ++seed) {
    kip::Random r(seed);
    if (wanted(r)) return seed;
  }
  throw std::runtime_error("no seed gives the draws the case needs");
}

// A field of the component's describe table, as the dump shows it.
template <typename T>
T field(kip::Component& c, const std::string& name) {
  const kip::FieldEntry* f = c.table().field(name);
  if (!f) throw std::runtime_error(c.typeName() + " shows no field " + name);
  return *std::get<T*>(f->pointer);
}

inline json staticBox(const std::string& name, const std::string& tag, kip::Vec3 at, kip::Vec2 size) {
  return {{"name", name},
          {"tag", tag},
          {"position", {at.x, at.y, at.z}},
          {"body", {{"type", "static"}}},
          {"colliders", json::array({{{"shape", "box"}, {"size", {size.x, size.y}}, {"friction", 0.0}}})}};
}

inline json scene(const json& objects, float gravity = -9.81f) {
  return {{"gravity", {0, gravity}}, {"fixedStep", playertest::kStep}, {"objects", objects}};
}

}  // namespace pickuptest
