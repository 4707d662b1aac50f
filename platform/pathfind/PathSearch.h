#pragma once
// A* over a NavGrid: eight neighbours, no corner cutting (a diagonal step needs both of the cells
// beside it free), then the path smoothed wherever a straight line between two of its points
// stays on walkable cells. The search keeps its scratch arrays between calls, so a search costs
// no allocation once the first one has run on a grid.
#include <cstdint>
#include <vector>

#include "platform/pathfind/NavGrid.h"
#include "platform/pathfind/Path.h"

namespace kip {

class PathSearch {
 public:
  // Start or goal outside the grid, a start inside a solid shape, or a goal that cannot be
  // reached give a path with its error flag set. A start or goal that is only within the
  // clearance of a wall (an enemy brushing a platform, the player standing on one) is moved to
  // the nearest walkable cell close by.
  Path find(const NavGrid& grid, Vec2 start, Vec2 goal);

  // Cells expanded by the last search (for benchmarks and tests).
  int expanded() const { return expanded_; }

 private:
  bool snap(const NavGrid& grid, Vec2 p, Cell& out) const;
  bool lineWalkable(const NavGrid& grid, Vec2 a, Vec2 b) const;
  void smooth(const NavGrid& grid, std::vector<Vec2>& points) const;

  // Costs in tenths of a cell (a diagonal step costs 14), so the open list can be a queue of
  // buckets by estimated total cost: with a consistent estimate the total never goes down, and
  // taking the newest entry of the lowest bucket first follows a promising line deep at once.
  std::vector<int> g_;
  std::vector<int> parent_;
  std::vector<std::uint32_t> seen_;    // generation at which the node was reached
  std::vector<std::uint32_t> closed_;  // generation at which the node was closed
  std::vector<std::vector<int>> buckets_;
  std::uint32_t generation_ = 0;
  int expanded_ = 0;
};

}  // namespace kip
