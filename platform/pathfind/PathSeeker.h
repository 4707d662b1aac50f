#pragma once
// One object's requests to the path finder. A request is answered later: the path is computed
// and handed to the request's callback in the seeker's per-frame step, which the game runs
// before any of its own (see the execution orders), so a callback always lands at the same point
// of the frame and headless runs stay the same from run to run.
#include <functional>
#include <optional>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"
#include "platform/engine/ObjectRef.h"
#include "platform/pathfind/Path.h"

namespace kip {

class PathSeeker : public Component {
 public:
  using Callback = std::function<void(const Path&)>;

  void describe(Describe& d) override;
  void update() override;

  // No request of this seeker is waiting for its path.
  bool isDone() const { return !pending_; }
  // Asks for a path; a request still waiting is replaced and its callback never runs.
  void startPath(Vec3 start, Vec3 end, Callback callback);

 private:
  struct Request {
    Vec3 start;
    Vec3 end;
    Callback callback;
  };
  std::optional<Request> pending_;
  Path path_;  // the last answer: its room serves the next one
  ObjectRef gridObject_;  // the object holding the grid searched last
  int delivered_ = 0;
  int failed_ = 0;
};

}  // namespace kip
