#pragma once
// A* over a NavGrid: eight neighbours, no corner cutting (a diagonal step needs both of the cells
// beside it free), then the path smoothed wherever a straight line between two of its points
// stays on walkable cells. The search keeps its scratch arrays between calls, so a search costs
// no allocation once the first one has run on a grid.
#include <array>
#include <cstdint>
#include <memory>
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
  // The same into `out`: once it has held a path of this grid, a search allocates nothing.
  void find(const NavGrid& grid, Vec2 start, Vec2 goal, Path& out);

  // Cells expanded by the last search (for benchmarks and tests).
  int expanded() const { return expanded_; }
  // The cells the last search walked, start first, before smoothing; empty when it failed. What
  // the walk costs is only visible here: smoothing hides a detour that a straight cut can undo.
  const std::vector<Cell>& cells() const { return cells_; }

 private:
  bool snap(const NavGrid& grid, Vec2 p, Cell& out) const;
  bool lineWalkable(const NavGrid& grid, Vec2 a, Vec2 b) const;
  void smooth(const NavGrid& grid);
  // Room for the largest search of a grid of `nodes` cells, so that none has to grow.
  void reserve(std::size_t nodes);

  // Costs in tenths of a cell (a diagonal step costs 14), so the open list can be a queue of
  // buckets by estimated total cost: with a consistent estimate the total never goes down, and
  // taking the newest entry of the lowest bucket first follows a promising line deep at once.
  std::vector<int> g_;
  std::vector<int> parent_;
  // Twice the search's generation once the node was reached, one more once it was closed.
  std::vector<std::uint32_t> marks_;
  static constexpr std::uint32_t kLastGeneration = 0x7fffffffu;
  // Each bucket is a stack threaded through `entries_`: its newest entry, or -1.
  struct Entry {
    int node;
    int next;
  };
  static constexpr std::size_t kRing = 32;  // more than twice a diagonal step's cost, a power of two
  std::array<int, kRing> buckets_ = [] {
    std::array<int, kRing> empty;
    empty.fill(-1);
    return empty;
  }();
  // Written before being read, so left unset when made (a grid of thousands of cells needs
  // room for tens of thousands).
  std::unique_ptr<Entry[]> entries_;
  std::vector<Cell> cells_;      // the path found, start first
  std::vector<Vec2> points_;     // then as points, before and after smoothing
  std::vector<Vec2> smoothed_;
  std::uint32_t generation_ = 0;
  int expanded_ = 0;
};

}  // namespace kip
