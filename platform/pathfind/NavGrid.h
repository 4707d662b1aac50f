#pragma once
// The walkable grid of a stage. A cell is walkable when a circle of the clearance radius at its
// centre touches no solid static shape, so a path through walkable cells keeps an enemy of that
// radius off the platforms. Cells outside the bounds are walls.
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

struct Cell {
  int x = 0;
  int y = 0;
  constexpr bool operator==(const Cell&) const = default;
};

class NavGrid {
 public:
  // `min` and `max` bound the area the grid covers; cellSize > 0, clearance >= 0.
  NavGrid(Vec2 min, Vec2 max, float cellSize, float clearance, std::vector<StaticShape> shapes);

  int width() const { return width_; }
  int height() const { return height_; }
  float cellSize() const { return cellSize_; }
  // The corner of cell (0, 0): cell (i, j) covers origin + [i, i+1) x [j, j+1) cell sizes.
  Vec2 origin() const { return min_; }
  float clearance() const { return clearance_; }
  int walkableCount() const;

  bool inBounds(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < width_ && c.y < height_; }
  bool walkable(Cell c) const { return inBounds(c) && walkable_[index(c)] != 0; }
  // The same for a cell known to be on the grid, by its index.
  bool walkableAt(int index) const { return walkable_[index] != 0; }
  // The cell holding a world point (it may lie outside the bounds).
  Cell cellOf(Vec2 p) const;
  Vec2 center(Cell c) const;
  // A world point in cell units from the grid's corner: cell (i, j) covers [i, i+1) x [j, j+1).
  Vec2 gridCoords(Vec2 p) const { return {(p.x - min_.x) / cellSize_, (p.y - min_.y) / cellSize_}; }
  int index(Cell c) const { return c.y * width_ + c.x; }
  Cell cellAt(int index) const { return {index % width_, index / width_}; }

  // Bit k set: the step k of kSteps from this cell is allowed (the cell it lands on is walkable
  // and, for a diagonal, so are both cells beside it: no corner cutting).
  static constexpr int kSteps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  std::uint8_t moves(int index) const { return moves_[index]; }

  // The point lies inside a solid shape itself (not merely within the clearance of one).
  bool insideSolid(Vec2 p) const;
  // Distance from a point to the nearest solid shape (0 inside one).
  float distanceToSolid(Vec2 p) const;

 private:
  Vec2 min_;
  float cellSize_;
  float clearance_;
  int width_ = 0;
  int height_ = 0;
  std::vector<StaticShape> shapes_;
  std::vector<Vec2> turns_;  // cosine and sine of each shape's turn into its own frame
  std::vector<std::uint8_t> walkable_;
  int blocked_ = 0;  // cells that are not walkable
  std::vector<std::uint8_t> moves_;
};

}  // namespace kip
