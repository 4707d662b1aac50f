// The search finds a shortest walk, not merely a walk: its cells are checked step by step against
// the grid's own rule and its cost against a plain Dijkstra written out here, on small grids full
// of blocked corners and on grids the size of a stage, between starts and goals drawn at random.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/pathfind/NavGrid.h"
#include "platform/pathfind/PathSearch.h"

namespace {

using kip::Cell;
using kip::NavGrid;
using kip::StaticShape;
using kip::Vec2;

// A straight step costs 10, a diagonal one 14 (the tenths of a cell the search counts in).
constexpr int kStraight = 10;
constexpr int kDiagonal = 14;
constexpr int kUnreachable = -1;

// The move rule, from walkability alone: the cell stepped on is free and, for a diagonal, both
// cells beside the step are free too, so a walk never squeezes past a corner.
bool stepAllowed(const NavGrid& grid, Cell from, int dx, int dy) {
  if (!grid.walkable({from.x + dx, from.y + dy})) return false;
  if (dx != 0 && dy != 0) return grid.walkable({from.x + dx, from.y}) && grid.walkable({from.x, from.y + dy});
  return true;
}

// Plain Dijkstra over the cells: the cost of the cheapest walk, or kUnreachable.
int cheapestCost(const NavGrid& grid, Cell from, Cell to) {
  const int n = grid.width() * grid.height();
  std::vector<int> best(static_cast<std::size_t>(n), kUnreachable);
  using Item = std::pair<int, int>;  // cost, cell index
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  best[static_cast<std::size_t>(grid.index(from))] = 0;
  open.push({0, grid.index(from)});
  while (!open.empty()) {
    const auto [cost, index] = open.top();
    open.pop();
    if (cost != best[static_cast<std::size_t>(index)]) continue;
    const Cell c = grid.cellAt(index);
    if (c == to) return cost;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        if ((dx == 0 && dy == 0) || !stepAllowed(grid, c, dx, dy)) continue;
        const int next = grid.index({c.x + dx, c.y + dy});
        const int through = cost + (dx != 0 && dy != 0 ? kDiagonal : kStraight);
        int& known = best[static_cast<std::size_t>(next)];
        if (known == kUnreachable || through < known) {
          known = through;
          open.push({through, next});
        }
      }
  }
  return kUnreachable;
}

// Checks the search's walk from `from` to `to` (both walkable cells) against Dijkstra.
void expectShortest(const NavGrid& grid, kip::PathSearch& search, Cell from, Cell to) {
  const std::string what = "from (" + std::to_string(from.x) + ", " + std::to_string(from.y) + ") to (" +
                           std::to_string(to.x) + ", " + std::to_string(to.y) + ")";
  const int expected = cheapestCost(grid, from, to);
  const kip::Path path = search.find(grid, grid.center(from), grid.center(to));
  if (expected == kUnreachable) {
    EXPECT_TRUE(path.error) << what << ": no walk exists, yet one was found";
    EXPECT_TRUE(search.cells().empty()) << what;
    return;
  }
  ASSERT_FALSE(path.error) << what << ": a walk of cost " << expected << " exists";
  const std::vector<Cell>& cells = search.cells();
  ASSERT_FALSE(cells.empty()) << what;
  EXPECT_EQ(cells.front(), from) << what;
  EXPECT_EQ(cells.back(), to) << what;
  int cost = 0;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const int dx = cells[i].x - cells[i - 1].x, dy = cells[i].y - cells[i - 1].y;
    ASSERT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx != 0 || dy != 0))
        << what << ": step " << i << " is no step to a neighbour";
    ASSERT_TRUE(stepAllowed(grid, cells[i - 1], dx, dy)) << what << ": step " << i << " is not allowed";
    cost += dx != 0 && dy != 0 ? kDiagonal : kStraight;
  }
  EXPECT_EQ(cost, expected) << what << " in " << cells.size() - 1 << " steps";
  EXPECT_EQ(path.waypoints.front().xy(), grid.center(from)) << what;
  EXPECT_EQ(path.waypoints.back().xy(), grid.center(to)) << what;
}

std::vector<Cell> walkableCells(const NavGrid& grid) {
  std::vector<Cell> cells;
  for (int y = 0; y < grid.height(); ++y)
    for (int x = 0; x < grid.width(); ++x)
      if (grid.walkable({x, y})) cells.push_back({x, y});
  return cells;
}

// Unit cells blocked by unit boxes: the grid is exactly the picture, '#' blocked, row 0 at the top.
NavGrid pictured(const std::vector<std::string>& rows) {
  const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows.front().size());
  std::vector<StaticShape> shapes;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      if (rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)] == '#') {
        StaticShape s;
        s.center = {static_cast<float>(x) + 0.5f, static_cast<float>(height - 1 - row) + 0.5f};
        s.size = {1, 1};
        shapes.push_back(s);
      }
  return NavGrid({0, 0}, {static_cast<float>(width), static_cast<float>(height)}, 1.0f, 0.0f, std::move(shapes));
}

// Every pair of free cells of small pictures that a wrong diagonal cost, a careless estimate or a
// corner let through would each get wrong.
TEST(PathOptimality, SmallGridsEveryPairAgreesWithDijkstra) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
  } cases[] = {
      {"open field", {".......", ".......", ".......", "......."}},
      {"corners that close diagonals", {"..#....", ".#..#..", "...#.#.", ".#.....", "..#.#.."}},
      {"a wall with one gap", {"...#...", "...#...", ".......", "...#...", "...#..."}},
      {"diagonal or round: a detour that only the cost decides", {"........", ".######.", ".#......", ".#.####.", "........"}},
      {"a closed room", {".....", ".###.", ".#.#.", ".###.", "....."}},
      {"a staircase of blocks", {"#.......", ".#......", "..#.....", "...#....", "....#...", "........"}},
  };
  kip::PathSearch search;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NavGrid grid = pictured(c.rows);
    const std::vector<Cell> free = walkableCells(grid);
    ASSERT_GT(free.size(), 4u);
    for (Cell from : free)
      for (Cell to : free) expectShortest(grid, search, from, to);
  }
}

// Random scatters of blocks, from sparse to crowded, with random starts and goals.
TEST(PathOptimality, RandomGridsAgreeWithDijkstra) {
  std::mt19937 random(20240611u);
  kip::PathSearch search;
  for (const double density : {0.1, 0.25, 0.4}) {
    for (int grids = 0; grids < 8; ++grids) {
      const int width = 6 + static_cast<int>(random() % 20), height = 4 + static_cast<int>(random() % 12);
      std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
      std::bernoulli_distribution blocked(density);
      for (auto& row : rows)
        for (char& cell : row)
          if (blocked(random)) cell = '#';
      const NavGrid grid = pictured(rows);
      const std::vector<Cell> free = walkableCells(grid);
      if (free.size() < 2) continue;
      SCOPED_TRACE("density " + std::to_string(density) + ", grid " + std::to_string(grids));
      std::uniform_int_distribution<std::size_t> pick(0, free.size() - 1);
      for (int pair = 0; pair < 40; ++pair) expectShortest(grid, search, free[pick(random)], free[pick(random)]);
    }
  }
}

// A stage's grid: 19.2 x 10.8 world units in quarter cells with the stages' clearance, platforms
// of any length and tilt, circles, and the walks an enemy asks for across it.
TEST(PathOptimality, StageSizedGridsAgreeWithDijkstra) {
  std::mt19937 random(7u);
  std::uniform_real_distribution<float> x(-9.6f, 9.6f), y(-5.4f, 5.4f), length(0.5f, 6.0f), tilt(-30.0f, 30.0f);
  kip::PathSearch search;
  for (int stage = 0; stage < 6; ++stage) {
    std::vector<StaticShape> shapes;
    for (int i = 0; i < 9; ++i) {
      StaticShape s;
      s.center = {x(random), y(random)};
      if (i % 4 == 3) {
        s.shape = kip::ColliderShape::Circle;
        s.radius = length(random) / 6.0f;
      } else {
        s.size = {length(random), 0.4f};
        s.angleDegrees = i % 2 ? tilt(random) : 0.0f;
      }
      shapes.push_back(s);
    }
    const NavGrid grid({-9.6f, -5.4f}, {9.6f, 5.4f}, 0.25f, 0.35f, std::move(shapes));
    ASSERT_GT(grid.width() * grid.height(), 3000);
    const std::vector<Cell> free = walkableCells(grid);
    ASSERT_GT(free.size(), 100u);
    SCOPED_TRACE("stage " + std::to_string(stage));
    std::uniform_int_distribution<std::size_t> pick(0, free.size() - 1);
    for (int pair = 0; pair < 30; ++pair) expectShortest(grid, search, free[pick(random)], free[pick(random)]);
  }
}

}  // namespace
