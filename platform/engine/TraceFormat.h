#pragma once
// How numbers, positions and colours are written in the trace and the dump, and what the flag
// trace remembers (engine-internal).
#include <cmath>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/Math.h"
#include "platform/engine/Engine.h"

namespace kip {

// Floats printed as doubles show their binary tails (3.4000000953674316); six decimals are
// what a reader of the trace and the dump wants, and they stay the same on every machine.
inline double tidy(float v) { return std::round(static_cast<double>(v) * 1e6) / 1e6; }
inline nlohmann::ordered_json traceVec(Vec3 v) { return nlohmann::ordered_json::array({tidy(v.x), tidy(v.y), tidy(v.z)}); }
inline nlohmann::ordered_json traceColor(Color c) { return nlohmann::ordered_json::array({c.r, c.g, c.b, c.a}); }

// The flag values last written to the trace, by flag name.
struct Engine::FlagTrace {
  std::map<std::string, nlohmann::ordered_json> last;
};

}  // namespace kip
