#include "platform/pathfind/PathSeeker.h"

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
  PathGrid* grid = PathGrid::find(engine());
  const Path path = grid ? grid->findPath(request.start, request.end) : Path::failed();
  ++delivered_;
  if (path.error) ++failed_;
  if (request.callback) request.callback(path);
}

}  // namespace kip
