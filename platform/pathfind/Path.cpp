/*
 * Formats a path as one line, leaving out z; a set error flag hides whatever waypoints there are.
 */
#include "platform/pathfind/Path.h"

#include <cstdio>

namespace kip {

std::string Path::text() const {
  if (error) return "Path(error)";
  std::string s = "Path(" + std::to_string(waypoints.size()) + ":";
  char buf[48];
  for (const Vec3& p : waypoints) {
    std::snprintf(buf, sizeof buf, " (%.2f, %.2f)", p.x, p.y);
    s += buf;
  }
  return s + ")";
}

}  // namespace kip
