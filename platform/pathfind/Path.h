#pragma once
// A path as the path finder hands it over: an error flag and the waypoints to walk, in order.
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace kip {

struct Path {
  // Set when no path could be found (no grid yet, start inside a wall, goal out of reach); the
  // waypoints are then empty.
  bool error = true;
  std::vector<Vec3> waypoints;

  static Path failed() { return Path{}; }
  // One line for the debug log: "Path(3: (x, y) (x, y) (x, y))" or "Path(error)".
  std::string text() const;
};

}  // namespace kip
