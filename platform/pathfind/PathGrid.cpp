/*
 * Holds the scene's grid together with the working state of its searches. start builds the grid
 * and findPath searches it, while find reaches the component through the object that carries it.
 * Before start has run, or while that object is inactive, a search gives an error path.
 */
#include "platform/pathfind/PathGrid.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

void PathGrid::describe(Describe& d) {
  d.setting("min", min).setting("max", max).setting("cellSize", cellSize).setting("clearance", clearance);
  d.state("cells", cells_).state("walkableCells", walkableCells_);
}

void PathGrid::start() {
  grid_.emplace(min, max, cellSize, clearance, engine().physics().staticSolidShapes());
  cells_ = grid_->width() * grid_->height();
  walkableCells_ = grid_->walkableCount();
}

bool PathGrid::ready() const { return grid_ && object().activeInHierarchy(); }

Path PathGrid::findPath(Vec3 start, Vec3 goal) {
  Path path;
  findPath(start, goal, path);
  path.waypoints.shrink_to_fit();  // a path of its own holds only its waypoints
  return path;
}

void PathGrid::findPath(Vec3 start, Vec3 goal, Path& out) {
  if (!ready()) {
    out.error = true;
    // `out` may still hold the waypoints of an earlier search.
    out.waypoints.clear();
    return;
  }
  search_.find(*grid_, start.xy(), goal.xy(), out);
}

ObjectRef PathGrid::findHolder(const Engine& engine) {
  Object* holder = engine.findFirst([](Object& o) { return o.getComponent<PathGrid>() != nullptr; });
  return holder ? holder->ref() : ObjectRef();
}

PathGrid* PathGrid::find(const Engine& engine) {
  // The reference is empty when no object carries a grid.
  Object* holder = findHolder(engine).get();
  return holder ? holder->getComponent<PathGrid>() : nullptr;
}

}  // namespace kip
