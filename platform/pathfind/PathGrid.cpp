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
  if (!ready()) return Path::failed();
  return search_.find(*grid_, start.xy(), goal.xy());
}

PathGrid* PathGrid::find(const Engine& engine) {
  for (Object* o : engine.objects())
    if (auto* g = o->getComponent<PathGrid>()) return g;
  return nullptr;
}

}  // namespace kip
