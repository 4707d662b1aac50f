#pragma once
// The stage's path-finding grid, held by one scene object (kept inactive until the stage
// switches it on). When the object first becomes active the grid is built from the static
// colliders then in the physics world; from then on every seeker of the scene searches it.
#include <optional>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"
#include "platform/engine/ObjectRef.h"
#include "platform/pathfind/NavGrid.h"
#include "platform/pathfind/PathSearch.h"

namespace kip {

class PathGrid : public Component {
 public:
  // Settings: the area covered, the cell size and the clearance (the radius of what walks it).
  Vec2 min{-9.6f, -5.4f};
  Vec2 max{9.6f, 5.4f};
  float cellSize = 0.25f;
  float clearance = 0.3f;

  void describe(Describe& d) override;
  void start() override;

  // Built and switched on.
  bool ready() const;
  const NavGrid* grid() const { return grid_ ? &*grid_ : nullptr; }
  // A path over the grid; one with its error flag when the grid is not ready.
  Path findPath(Vec3 start, Vec3 goal);
  // The same into `out`, whose room is kept from one search to the next.
  void findPath(Vec3 start, Vec3 goal, Path& out);

  // The grid of the scene the engine runs: the first object carrying one. None before a stage
  // has one.
  static PathGrid* find(const Engine& engine);
  // The object holding it, or none.
  static ObjectRef findHolder(const Engine& engine);
  // Cells the last search expanded (benchmarks).
  int lastExpanded() const { return search_.expanded(); }

 private:
  std::optional<NavGrid> grid_;
  PathSearch search_;
  int cells_ = 0;
  int walkableCells_ = 0;
};

}  // namespace kip
