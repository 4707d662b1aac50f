#include "platform/pathfind/PathSeeker.h"

#include "platform/engine/Object.h"
#include "platform/pathfind/PathGrid.h"

namespace kip {

void PathSeeker::describe(Describe& d) { d.state("delivered", delivered_).state("failed", failed_); }

void PathSeeker::startPath(Vec3 start, Vec3 end, Callback callback) {
  pending_ = Request{start, end, std::move(callback)};
}

void PathSeeker::update() {
  if (!pending_) return;
  Request request = std::move(*pending_);
  pending_.reset();  // done before the callback runs, so the callback may ask again
  // The grid is looked for again only when the one found last has gone (a new scene).
  if (!gridObject_) gridObject_ = PathGrid::findHolder(engine());
  Object* holder = gridObject_.get();
  PathGrid* grid = holder ? holder->getComponent<PathGrid>() : nullptr;
  if (grid) {
    grid->findPath(request.start, request.end, path_);
  } else {
    path_.error = true;
    path_.waypoints.clear();
  }
  ++delivered_;
  if (path_.error) ++failed_;
  if (request.callback) request.callback(path_);
}

}  // namespace kip
