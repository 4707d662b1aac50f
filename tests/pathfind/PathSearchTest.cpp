// The grid and the search on their own: shapes given directly, no engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/pathfind/NavGrid.h"
#include "platform/pathfind/PathSearch.h"

namespace {

using kip::ColliderShape;
using kip::NavGrid;
using kip::StaticShape;
using kip::Vec2;

StaticShape box(Vec2 center, Vec2 size, float angle = 0) {
  StaticShape s;
  s.shape = ColliderShape::Box;
  s.center = center;
  s.size = size;
  s.angleDegrees = angle;
  return s;
}

StaticShape circle(Vec2 center, float radius) {
  StaticShape s;
  s.shape = ColliderShape::Circle;
  s.center = center;
  s.radius = radius;
  return s;
}

// A 10 x 6 arena with one wide platform across its middle, as on a stage.
const std::vector<StaticShape> kPlatform = {box({0, 0}, {6, 0.4f})};
NavGrid arena(std::vector<StaticShape> shapes = kPlatform, float cell = 0.25f, float clearance = 0.3f) {
  return NavGrid({-5, -3}, {5, 3}, cell, clearance, std::move(shapes));
}

// Every point of the walk keeps clear of the shapes by at least `margin`.
void expectWalkClear(const NavGrid& grid, const kip::Path& path, float margin) {
  for (std::size_t i = 0; i + 1 < path.waypoints.size(); ++i) {
    const Vec2 a = path.waypoints[i].xy(), b = path.waypoints[i + 1].xy();
    for (int k = 0; k <= 100; ++k) {
      const Vec2 p = a + (b - a) * (static_cast<float>(k) / 100.0f);
      ASSERT_GT(grid.distanceToSolid(p), margin) << "segment " << i << " at " << p.x << ", " << p.y;
    }
  }
}

TEST(NavGrid, CellsWithinTheClearanceOfAShapeAreBlocked) {
  const NavGrid grid({-2, -2}, {2, 2}, 0.5f, 0.3f, {box({0, 0}, {1, 0.5f}), circle({1.5f, 1.5f}, 0.2f)});
  EXPECT_EQ(grid.width(), 8);
  EXPECT_EQ(grid.height(), 8);
  struct Case {
    Vec2 at;
    bool walkable;
  } cases[] = {
      {{0.25f, 0.25f}, false},   // inside the box
      {{0.75f, 0.25f}, false},   // centre 0.25 from the box's end: within the clearance
      {{1.25f, 0.25f}, true},    // 0.75 away
      {{0.25f, 0.75f}, true},    // 0.5 above its top
      {{1.75f, 1.75f}, false},   // 0.15 from the circle
      {{-1.75f, -1.75f}, true},  // open air
      {{-2.25f, 0}, false},      // outside the bounds
  };
  for (const auto& c : cases) EXPECT_EQ(grid.walkable(grid.cellOf(c.at)), c.walkable) << c.at.x << ", " << c.at.y;
  EXPECT_TRUE(grid.insideSolid({0.4f, 0.1f}));
  EXPECT_FALSE(grid.insideSolid({0.6f, 0.1f}));
}

TEST(NavGrid, RotatedBoxesBlockAlongTheirOwnAxes) {
  // A long thin box turned by 90 degrees stands upright.
  const NavGrid grid({-2, -2}, {2, 2}, 0.25f, 0.05f, {box({0, 0}, {3, 0.2f}, 90)});
  EXPECT_FALSE(grid.walkable(grid.cellOf({0.1f, 1.3f})));
  EXPECT_TRUE(grid.walkable(grid.cellOf({1.3f, 0.1f})));
}

TEST(NavGrid, EveryCellAndMoveAgreesWithTheShapes) {
  // The grid asks each shape only about the cells near it; every cell must still say what the
  // distance to all shapes says. Boxes turned by awkward angles (their bounding boxes are
  // widest at 45 degrees), circles, shapes reaching over the edge of the grid and a clearance
  // larger than a cell.
  const std::vector<StaticShape> shapes = {
      box({0, 0}, {3, 0.2f}, 45),      box({-2.2f, 1.1f}, {1.5f, 0.3f}, 17),
      box({2.4f, -1.6f}, {0.4f, 2.5f}, -63), box({4.9f, 2.9f}, {1, 1}, 30),
      circle({-4.8f, -2.8f}, 0.6f),   circle({1.3f, 2.2f}, 0.05f),
  };
  // Rows are worked on eight cells at a time: a grid 40 cells wide, and one 43 wide.
  for (const float clearance : {0.0f, 0.3f, 0.55f}) {
    for (const Vec2 corner : {Vec2{5, 3}, Vec2{5.75f, 3}}) {
      const NavGrid grid({-5, -3}, corner, 0.25f, clearance, shapes);
      int blocked = 0;
      for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
          const bool clear = grid.distanceToSolid(grid.center({x, y})) > clearance;
          EXPECT_EQ(grid.walkable({x, y}), clear) << "cell " << x << ", " << y << " clearance " << clearance;
          blocked += clear ? 0 : 1;
          // The moves out of it: onto a walkable cell, and for a diagonal past two free ones.
          for (int k = 0; k < 8; ++k) {
            const int dx = NavGrid::kSteps[k][0], dy = NavGrid::kSteps[k][1];
            const bool allowed = grid.walkable({x + dx, y + dy}) &&
                                 (!(dx && dy) || (grid.walkable({x + dx, y}) && grid.walkable({x, y + dy})));
            EXPECT_EQ((grid.moves(grid.index({x, y})) >> k) & 1u, allowed ? 1u : 0u) << "cell " << x << ", " << y << " move " << k;
          }
        }
      EXPECT_GT(blocked, 40);
      EXPECT_EQ(grid.walkableCount(), grid.width() * grid.height() - blocked);
    }
  }
}

TEST(PathSearch, FreeLineIsOneStraightSegment) {
  const NavGrid grid = arena({});
  kip::PathSearch search;
  const kip::Path p = search.find(grid, {-4, -2}, {4.2f, 2.6f});
  ASSERT_FALSE(p.error);
  ASSERT_EQ(p.waypoints.size(), 2u);
  EXPECT_EQ(p.waypoints[0], (kip::Vec3{-4, -2, 0}));
  EXPECT_EQ(p.waypoints[1], (kip::Vec3{4.2f, 2.6f, 0}));
}

TEST(PathSearch, GoesRoundAPlatformAndIsSmoothed) {
  const NavGrid grid = arena();
  kip::PathSearch search;
  const kip::Path p = search.find(grid, {0.5f, -1.5f}, {0.5f, 1.5f});
  ASSERT_FALSE(p.error);
  ASSERT_GE(p.waypoints.size(), 3u);
  EXPECT_EQ(p.waypoints.front(), (kip::Vec3{0.5f, -1.5f, 0}));
  EXPECT_EQ(p.waypoints.back(), (kip::Vec3{0.5f, 1.5f, 0}));
  // Round one end of the platform (its ends are at x = +-3), never through it.
  bool pastAnEnd = false;
  for (const auto& w : p.waypoints) pastAnEnd = pastAnEnd || std::fabs(w.x) > 3.0f;
  EXPECT_TRUE(pastAnEnd);
  // Cell centres keep the clearance; a straight cut across a cell may come half a diagonal nearer.
  expectWalkClear(grid, p, 0.3f - 0.25f * 0.71f);
  // Smoothed: a few turns, not one waypoint per cell.
  EXPECT_LE(p.waypoints.size(), 5u);
}

TEST(PathSearch, NeverCutsACorner) {
  // Cells of one unit, blocked where a unit box stands on them.
  auto blocked = [](std::vector<Vec2> cells) {
    std::vector<StaticShape> shapes;
    for (Vec2 c : cells) shapes.push_back(box({c.x + 0.5f, c.y + 0.5f}, {1, 1}));
    return NavGrid({0, 0}, {3, 3}, 1.0f, 0.0f, shapes);
  };
  kip::PathSearch search;
  {
    // One block beside the diagonal: the walk goes round it through the free side cell.
    const NavGrid grid = blocked({{1, 0}});
    const kip::Path p = search.find(grid, {0.5f, 0.5f}, {1.5f, 1.5f});
    ASSERT_FALSE(p.error);
    ASSERT_EQ(p.waypoints.size(), 3u);
    EXPECT_EQ(p.waypoints[1], (kip::Vec3{0.5f, 1.5f, 0}));
  }
  {
    // Two blocks meeting at a corner close the diagonal gap between them.
    const NavGrid grid = blocked({{1, 0}, {0, 1}});
    const kip::Path p = search.find(grid, {0.5f, 0.5f}, {1.5f, 1.5f});
    EXPECT_TRUE(p.error);
    EXPECT_TRUE(p.waypoints.empty());
  }
}

TEST(PathSearch, ImpossibleRequestsGiveAnErrorPath) {
  // The goal sits inside a closed ring of walls.
  std::vector<StaticShape> ring = kPlatform;
  for (const StaticShape& s : {box({3.5f, 1.0f}, {2, 0.2f}), box({3.5f, 2.6f}, {2, 0.2f}),
                               box({2.6f, 1.8f}, {0.2f, 1.8f}), box({4.4f, 1.8f}, {0.2f, 1.8f})})
    ring.push_back(s);
  const NavGrid grid = arena(ring);
  struct Case {
    const char* what;
    Vec2 start, goal;
  } cases[] = {
      {"goal walled in", {-4, -2}, {3.5f, 1.8f}},
      {"start inside a wall", {0, 0}, {-4, 2}},
      {"start outside the grid", {-7, 0}, {-4, 2}},
      {"goal outside the grid", {-4, -2}, {0, 9}},
  };
  kip::PathSearch search;
  for (const auto& c : cases) {
    const kip::Path p = search.find(grid, c.start, c.goal);
    EXPECT_TRUE(p.error) << c.what;
    EXPECT_TRUE(p.waypoints.empty()) << c.what;
    EXPECT_EQ(p.text(), "Path(error)") << c.what;
  }
  // The grid is still good for the next request.
  EXPECT_FALSE(search.find(grid, {-4, -2}, {-4, 2}).error);
}

TEST(PathSearch, EndsBrushingAWallAreMovedOffIt) {
  // The goal stands on the platform (like the player at rest), within the clearance of it.
  const NavGrid grid = arena();
  ASSERT_FALSE(grid.walkable(grid.cellOf({1, 0.3f})));
  kip::PathSearch search;
  const kip::Path p = search.find(grid, {1, -0.3f}, {1, 0.3f});
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.waypoints.front(), (kip::Vec3{1, -0.3f, 0}));
  EXPECT_EQ(p.waypoints.back(), (kip::Vec3{1, 0.3f, 0}));
  for (std::size_t i = 0; i + 1 < p.waypoints.size(); ++i) {
    // No segment crosses the platform itself.
    const Vec2 a = p.waypoints[i].xy(), b = p.waypoints[i + 1].xy();
    for (int k = 0; k <= 50; ++k) EXPECT_FALSE(grid.insideSolid(a + (b - a) * (static_cast<float>(k) / 50.0f)));
  }
}

TEST(PathSearch, SameRequestSamePath) {
  const NavGrid grid = arena();
  kip::PathSearch a, b;
  const std::string first = a.find(grid, {-4.5f, -2.5f}, {4.5f, 2.5f}).text();
  a.find(grid, {1, 2}, {-3, -2});  // scratch left from another search changes nothing
  EXPECT_EQ(a.find(grid, {-4.5f, -2.5f}, {4.5f, 2.5f}).text(), first);
  EXPECT_EQ(b.find(grid, {-4.5f, -2.5f}, {4.5f, 2.5f}).text(), first);

  // A path searched into the room of earlier ones (as a seeker does) keeps nothing of them.
  kip::Path reused;
  a.find(grid, {-4.5f, -2.5f}, {4.5f, 2.5f}, reused);
  EXPECT_EQ(reused.text(), first);
  a.find(grid, {0, 0}, {-4, 2}, reused);  // from inside the platform
  EXPECT_TRUE(reused.error);
  EXPECT_TRUE(reused.waypoints.empty());
  a.find(grid, {-4, -2}, {-4, 2}, reused);
  EXPECT_EQ(reused.text(), b.find(grid, {-4, -2}, {-4, 2}).text());
  EXPECT_FALSE(reused.error);
}

}  // namespace
