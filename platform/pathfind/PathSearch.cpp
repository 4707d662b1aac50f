#include "platform/pathfind/PathSearch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kip {
namespace {

constexpr int kStraightCost = 10;
constexpr int kDiagonalCost = 14;
// How far (in cells) a start or goal that sits in a blocked cell may be moved to a free one.
constexpr int kSnapRings = 2;

int octile(Cell a, Cell b) {
  const int dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
  return kStraightCost * std::max(dx, dy) + (kDiagonalCost - kStraightCost) * std::min(dx, dy);
}

}  // namespace

bool PathSearch::snap(const NavGrid& grid, Vec2 p, Cell& out) const {
  const Cell c = grid.cellOf(p);
  if (!grid.inBounds(c)) return false;
  if (grid.walkable(c)) {
    out = c;
    return true;
  }
  float best = 0;
  bool found = false;
  for (int dy = -kSnapRings; dy <= kSnapRings; ++dy)
    for (int dx = -kSnapRings; dx <= kSnapRings; ++dx) {
      const Cell n{c.x + dx, c.y + dy};
      if (!grid.walkable(n)) continue;
      const float d = (grid.center(n) - p).length();
      if (!found || d < best) {
        best = d;
        out = n;
        found = true;
      }
    }
  return found;
}

namespace {

// World coordinates as whole numbers of 2^-40 units. Every float the arena holds is one, except
// within 2^-16 of zero, where the one toward zero is taken (2^-40 units away at most). The grid's origin
// and cell size are floats too, so every cell boundary is one as well, and in these units the walk
// below decides exactly which cells a segment between two points touches: no tolerance, and no
// cell of a corner missed, whatever the cell size (0.1 is no sum of halves; 2^-40 units hold it).
constexpr double kUnitsPerWorldUnit = 1099511627776.0;  // 2^40: scaling by it is exact

std::int64_t fixed(float v) { return static_cast<std::int64_t>(static_cast<double>(v) * kUnitsPerWorldUnit); }

// Products of two such numbers need more than 64 bits.
__extension__ typedef __int128 Wide;

// The cell along one axis that holds `p` exactly: boundaries at origin + k * size.
std::int64_t cellAlong(std::int64_t p, std::int64_t origin, std::int64_t size) {
  const std::int64_t offset = p - origin;
  return offset >= 0 ? offset / size : -((-offset + size - 1) / size);
}

}  // namespace

bool PathSearch::lineWalkable(const NavGrid& grid, Vec2 a, Vec2 b) const {
  // Walks every cell the segment touches, in order. The cells of the two ends are where the
  // walker already is (or is going), so only the cells in between are asked; a segment through
  // the very corner of four cells needs both cells beside that corner free, as a diagonal step does.
  // Far outside the arena the units above would overflow: such a segment is never a shortcut.
  constexpr float kFarthest = 1 << 20;
  for (float v : {a.x, a.y, b.x, b.y, grid.origin().x, grid.origin().y})
    if (!(std::fabs(v) < kFarthest)) return false;
  const std::int64_t ax = fixed(a.x), ay = fixed(a.y), bx = fixed(b.x), by = fixed(b.y);
  const std::int64_t ox = fixed(grid.origin().x), oy = fixed(grid.origin().y), size = fixed(grid.cellSize());
  if (size <= 0) return false;
  const std::int64_t firstX = cellAlong(ax, ox, size), firstY = cellAlong(ay, oy, size);
  const std::int64_t lastX = cellAlong(bx, ox, size), lastY = cellAlong(by, oy, size);
  const unsigned width = static_cast<unsigned>(grid.width()), height = static_cast<unsigned>(grid.height());
  // The points of a path lie on the grid; a segment with an end outside it leaves it.
  auto onGrid = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
  if (!onGrid(firstX, firstY) || !onGrid(lastX, lastY)) return false;
  const Cell first{static_cast<int>(firstX), static_cast<int>(firstY)}, last{static_cast<int>(lastX), static_cast<int>(lastY)};
  const std::int64_t dx = bx - ax, dy = by - ay;
  const int stepX = dx > 0 ? 1 : dx < 0 ? -1 : 0;
  const int stepY = dy > 0 ? 1 : dy < 0 ? -1 : 0;
  const Wide spanX = dx < 0 ? -dx : dx, spanY = dy < 0 ? -dy : dy;
  // The walk stands on a cell of the grid at every turn (it stops at the first one that is not
  // walkable), so a step is asked about only along the one axis it moved, and cells are known
  // by index. The walk only ever moves away from the first cell, so only the last is let through.
  const int rowStep = stepY * grid.width();
  const int lastIndex = grid.index(last);
  auto freeX = [&](int x, int index) { return static_cast<unsigned>(x) < width && (index == lastIndex || grid.walkableAt(index)); };
  auto freeY = [&](int y, int index) { return static_cast<unsigned>(y) < height && (index == lastIndex || grid.walkableAt(index)); };
  Cell c = first;
  int index = grid.index(first);
  // Each move goes one cell nearer the end, so this many moves always reach it.
  const int moves = std::abs(last.x - first.x) + std::abs(last.y - first.y);
  // When the segment meets the next boundary on each axis, as the distance to it times the span
  // on the other axis (both over spanX * spanY): the smaller is met first, and a tie is a corner.
  // Each move along an axis takes that axis's next boundary a cell further on.
  const std::int64_t boundaryX = ox + (stepX > 0 ? c.x + 1 : c.x) * size;
  const std::int64_t boundaryY = oy + (stepY > 0 ? c.y + 1 : c.y) * size;
  Wide whenX = Wide{boundaryX > ax ? boundaryX - ax : ax - boundaryX} * spanY;
  Wide whenY = Wide{boundaryY > ay ? boundaryY - ay : ay - boundaryY} * spanX;
  const Wide cellWhenX = Wide{size} * spanY, cellWhenY = Wide{size} * spanX;
  for (int i = 0; i < moves && index != lastIndex; ++i) {
    const bool moveX = stepX != 0 && (stepY == 0 || whenX < whenY);
    const bool moveY = stepY != 0 && (stepX == 0 || whenY < whenX);
    if (!moveX && !moveY) {
      if (!freeX(c.x + stepX, index + stepX) || !freeY(c.y + stepY, index + rowStep)) return false;
      // Both cells beside the corner are on the grid, so the one across it is too.
      c = {c.x + stepX, c.y + stepY};
      index += stepX + rowStep;
      whenX += cellWhenX;
      whenY += cellWhenY;
      ++i;  // a corner crossing is two moves at once
      if (index != lastIndex && !grid.walkableAt(index)) return false;
    } else if (moveX) {
      c.x += stepX;
      index += stepX;
      whenX += cellWhenX;
      if (!freeX(c.x, index)) return false;
    } else {
      c.y += stepY;
      index += rowStep;
      whenY += cellWhenY;
      if (!freeY(c.y, index)) return false;
    }
  }
  return true;
}

void PathSearch::smooth(const NavGrid& grid) {
  std::vector<Vec2>& points = points_;
  if (points.size() < 3) return;
  smoothed_.clear();
  smoothed_.push_back(points.front());
  std::size_t anchor = 0;
  while (anchor + 1 < points.size()) {
    std::size_t next = anchor + 1;
    while (next + 1 < points.size() && lineWalkable(grid, points[anchor], points[next + 1])) ++next;
    smoothed_.push_back(points[next]);
    anchor = next;
  }
  points.swap(smoothed_);
}

void PathSearch::reserve(std::size_t nodes) {
  // A node is pushed when it is first reached and whenever it is reached more cheaply: at most
  // once per closed neighbour, so eight times, and the start once.
  entries_.reset(new Entry[8 * nodes + 1]);  // left unset: each is written before it is read
  cells_.reserve(nodes);
  points_.reserve(nodes + 3);
  smoothed_.reserve(nodes + 3);
}

Path PathSearch::find(const NavGrid& grid, Vec2 start, Vec2 goal) {
  Path path;
  find(grid, start, goal, path);
  path.waypoints.shrink_to_fit();  // a path of its own holds only its waypoints
  return path;
}

void PathSearch::find(const NavGrid& grid, Vec2 start, Vec2 goal, Path& out) {
  expanded_ = 0;
  cells_.clear();
  out.error = true;
  out.waypoints.clear();
  Cell from, to;
  if (grid.insideSolid(start) || !snap(grid, start, from) || !snap(grid, goal, to)) return;

  const std::size_t n = static_cast<std::size_t>(grid.width()) * grid.height();
  if (g_.size() != n) {
    g_.assign(n, 0);
    parent_.assign(n, -1);
    marks_.assign(n, 0);
    generation_ = 0;
    reserve(n);
  }
  // Each search has two marks of its own, so that nothing needs clearing between searches:
  // reached (and waiting, or waiting again) and closed.
  if (++generation_ >= kLastGeneration) {  // run out: start the marks afresh
    std::fill(marks_.begin(), marks_.end(), 0);
    generation_ = 1;
  }
  const std::uint32_t reachedMark = 2 * generation_, closedMark = reachedMark + 1;
  // The estimate is consistent, so a node's children have totals between its own and its own
  // plus a diagonal step twice (the step, and the estimate changing by at most a step): every
  // entry waiting lies within kRing totals of the lowest, and a ring of buckets holds them all.
  static_assert(kRing > 2 * kDiagonalCost && (kRing & (kRing - 1)) == 0);
  int used = 0;  // entries taken, from the front of `entries_`, this search
  int waiting = 0;
  std::size_t lowest = 0;
  auto push = [&](int node, int f) {
    const auto bucket = static_cast<std::size_t>(f);
    int& head = buckets_[bucket & (kRing - 1)];
    entries_[static_cast<std::size_t>(used)] = {node, head};
    head = used++;
    ++waiting;
    lowest = std::min(lowest, bucket);
  };

  int offsets[8];
  for (int k = 0; k < 8; ++k) offsets[k] = grid.index({NavGrid::kSteps[k][0], NavGrid::kSteps[k][1]});
  const int startNode = grid.index(from), goalNode = grid.index(to);
  g_[startNode] = 0;
  parent_[startNode] = -1;
  marks_[startNode] = reachedMark;
  lowest = static_cast<std::size_t>(octile(from, to));
  push(startNode, static_cast<int>(lowest));

  bool reached = false;
  while (waiting > 0) {
    while (buckets_[lowest & (kRing - 1)] < 0) ++lowest;
    int& head = buckets_[lowest & (kRing - 1)];
    const Entry top = entries_[static_cast<std::size_t>(head)];
    const int node = top.node;
    head = top.next;
    --waiting;
    if (marks_[node] == closedMark) continue;  // a stale entry: the node was reached more cheaply
    marks_[node] = closedMark;
    ++expanded_;
    if (node == goalNode) {
      reached = true;
      break;
    }
    const Cell c = grid.cellAt(node);
    const int here = g_[node];
    // The allowed moves, in the order of kSteps.
    for (unsigned moves = grid.moves(node); moves; moves &= moves - 1) {
      const int k = std::countr_zero(moves);
      const int next = node + offsets[k];  // the move is allowed, so the cell is in the grid
      const std::uint32_t mark = marks_[next];
      if (mark == closedMark) continue;
      const int cost = here + (k >= 4 ? kDiagonalCost : kStraightCost);
      if (mark == reachedMark && cost >= g_[next]) continue;
      marks_[next] = reachedMark;
      g_[next] = cost;
      parent_[next] = node;
      push(next, cost + octile({c.x + NavGrid::kSteps[k][0], c.y + NavGrid::kSteps[k][1]}, to));
    }
  }
  // Whatever is left waits for nothing: the buckets start empty next time.
  buckets_.fill(-1);
  if (!reached) return;

  std::vector<Cell>& cells = cells_;
  cells.clear();
  for (int node = goalNode; node != -1; node = parent_[node]) cells.push_back(grid.cellAt(node));
  std::reverse(cells.begin(), cells.end());
  // The walk begins where the walker is and ends on the goal itself; a start or goal that was
  // moved off a blocked cell passes through the free cell it was moved to.
  std::vector<Vec2>& points = points_;
  points.clear();
  points.push_back(start);
  if (grid.cellOf(start) != from) points.push_back(grid.center(from));
  for (std::size_t i = 1; i + 1 < cells.size(); ++i) points.push_back(grid.center(cells[i]));
  if (cells.size() > 1 && grid.cellOf(goal) != to) points.push_back(grid.center(to));
  points.push_back(goal);
  smooth(grid);

  out.error = false;
  // Room for the longest path of the grid at once, so that a longer path later does not grow it.
  if (out.waypoints.capacity() < points.size()) out.waypoints.reserve(points.capacity());
  for (Vec2 p : points) out.waypoints.push_back({p.x, p.y, 0.0f});
}

}  // namespace kip
