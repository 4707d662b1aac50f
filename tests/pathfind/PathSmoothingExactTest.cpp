// The smoothed path never touches a blocked cell, exactly: not even the corner of one, whatever
// the cell size. Sizes such as 0.1 are no sum of halves, so a cell's corner and its centre are not
// where decimal arithmetic puts them; the check here works on the floats as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pathfind/NavGrid.h"
#include "platform/pathfind/PathSearch.h"

namespace {

using kip::Cell;
using kip::NavGrid;
using kip::StaticShape;
using kip::Vec2;

// Floats of the arena as whole numbers of 2^-40 units: exact for every value used below.
__extension__ typedef __int128 Wide;
std::int64_t units(float v) {
  const double scaled = std::ldexp(static_cast<double>(v), 40);
  EXPECT_EQ(scaled, std::trunc(scaled)) << v << " is not a whole number of units";
  return static_cast<std::int64_t>(scaled);
}

struct Point {
  std::int64_t x, y;
};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The side of `p` from the line through a and b: +1, -1, or 0 on it.
int side(Point a, Point b, Point p) {
  const Wide cross = Wide{b.x - a.x} * Wide{p.y - a.y} - Wide{b.y - a.y} * Wide{p.x - a.x};
  return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// Whether the closed segment a-b meets the closed square [x0, x1] x [y0, y1]: its bounds overlap
// the square's, and the square's corners are not all on one side of its line.
bool touches(Point a, Point b, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  if (std::max(a.x, b.x) < x0 || std::min(a.x, b.x) > x1 || std::max(a.y, b.y) < y0 || std::min(a.y, b.y) > y1)
    return false;
  const int s[] = {side(a, b, {x0, y0}), side(a, b, {x1, y0}), side(a, b, {x0, y1}), side(a, b, {x1, y1})};
  bool positive = false, negative = false;
  for (int v : s) {
    positive = positive || v >= 0;
    negative = negative || v <= 0;
  }
  return positive && negative;
}

// Every segment of the path keeps off the blocked cells other than those its two ends are in.
// Returns what is wrong, or "".
std::string firstTouch(const NavGrid& grid, const kip::Path& path) {
  const std::int64_t ox = units(grid.origin().x), oy = units(grid.origin().y), size = units(grid.cellSize());
  for (std::size_t i = 0; i + 1 < path.waypoints.size(); ++i) {
    const Point a{units(path.waypoints[i].x), units(path.waypoints[i].y)};
    const Point b{units(path.waypoints[i + 1].x), units(path.waypoints[i + 1].y)};
    const Cell ca{static_cast<int>(floorDiv(a.x - ox, size)), static_cast<int>(floorDiv(a.y - oy, size))};
    const Cell cb{static_cast<int>(floorDiv(b.x - ox, size)), static_cast<int>(floorDiv(b.y - oy, size))};
    for (int y = 0; y < grid.height(); ++y)
      for (int x = 0; x < grid.width(); ++x) {
        const Cell c{x, y};
        if (grid.walkable(c) || c == ca || c == cb) continue;
        if (touches(a, b, ox + x * size, oy + y * size, ox + (x + 1) * size, oy + (y + 1) * size))
          return "segment " + std::to_string(i) + " touches blocked cell (" + std::to_string(x) + ", " +
                 std::to_string(y) + ")";
      }
  }
  return "";
}

StaticShape box(Vec2 center, Vec2 size) {
  StaticShape s;
  s.shape = kip::ColliderShape::Box;
  s.center = center;
  s.size = size;
  return s;
}

TEST(PathSmoothing, NeverTouchesABlockedCellWhateverTheCellSize) {
  // A stage's arena, whose corner (-9.6, -5.4) is itself no sum of halves.
  const Vec2 lo{-9.6f, -5.4f}, hi{9.6f, 5.4f};
  for (const float cell : {0.1f, 0.2f, 0.25f, 0.3f, 0.5f}) {
    SCOPED_TRACE("cell size " + std::to_string(cell));
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(lo.x, hi.x), y(lo.y, hi.y), side(0.2f, 2.5f);
    int paths = 0, segments = 0;
    for (int layout = 0; layout < 12; ++layout) {
      // Small square blocks scattered over the arena: many corners for a shortcut to pass by.
      std::vector<StaticShape> shapes;
      for (int i = 0; i < 40; ++i) shapes.push_back(box({x(random), y(random)}, {side(random) * 0.3f, side(random) * 0.3f}));
      const NavGrid grid(lo, hi, cell, 0.0f, shapes);
      kip::PathSearch search;
      std::vector<Vec2> free;
      for (int cy = 0; cy < grid.height(); ++cy)
        for (int cx = 0; cx < grid.width(); ++cx)
          if (grid.walkable({cx, cy})) free.push_back(grid.center({cx, cy}));
      ASSERT_GT(free.size(), 100u);
      std::uniform_int_distribution<std::size_t> pick(0, free.size() - 1);
      for (int trip = 0; trip < 60; ++trip) {
        // From cell centres, as enemies walk between them, and from points anywhere in a free cell.
        Vec2 from = free[pick(random)], to = free[pick(random)];
        if (trip % 2) {
          from = from + Vec2{cell * 0.37f, -cell * 0.21f};
          to = to + Vec2{-cell * 0.44f, cell * 0.13f};
          if (!grid.walkable(grid.cellOf(from)) || !grid.walkable(grid.cellOf(to))) continue;
        }
        const kip::Path path = search.find(grid, from, to);
        if (path.error) continue;
        ++paths;
        segments += static_cast<int>(path.waypoints.size()) - 1;
        const std::string wrong = firstTouch(grid, path);
        ASSERT_EQ(wrong, "") << "layout " << layout << ", trip " << trip << ": " << path.text();
      }
    }
    // The search found its way often enough for the check to mean something, and smoothed.
    EXPECT_GT(paths, 300);
    EXPECT_LT(segments, paths * 8);
  }
}

}  // namespace
