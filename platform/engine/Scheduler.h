#pragma once
// The one timer queue of the engine: delayed calls of components' named operations and delayed
// destructions, both on game time. The engine asks it for what is due at a fixed point of the
// frame; calls made while those run wait for the next frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/ObjectRef.h"

namespace kip {

class Scheduler {
 public:
  // Room for more waiting calls and destructions than a stage has at once, so that asking for
  // one in a frame does not allocate.
  Scheduler() {
    calls_.reserve(128);
    destroys_.reserve(64);
  }

  struct Call {
    double due;
    std::uint64_t seq;
    std::uint64_t component;
    std::string operation;
    std::optional<double> interval;
  };

  // Game time is a sum of frame durations; a delay of exactly 3 s must come due on the frame that
  // reads 3 s even when the sum is a hair short.
  static constexpr double kTimeEpsilon = 1e-7;

  void call(std::uint64_t component, const std::string& operation, double due, std::optional<double> interval);
  void cancel(std::uint64_t component, const std::string& operation);
  // Drops the calls of components for which `gone` answers true.
  template <typename Gone>
  void dropCalls(Gone gone) {
    std::erase_if(calls_, [&](const Call& c) { return gone(c.component); });
  }
  void destroyAt(double due, ObjectRef object) { destroys_.emplace_back(due, std::move(object)); }

  // The earliest call due by `now` among those made before this pass began (`limit`, from
  // beginPass), copied into `out` (whose operation keeps its storage from call to call) and taken
  // off the queue or, for a repeating call, moved to its next time; false when none is due.
  bool nextDueCall(double now, std::uint64_t limit, Call& out);
  std::uint64_t beginPass() const { return nextSeq_; }
  // Destructions due by `now`, in the order they were asked for, taken off the queue into `out`
  // (cleared first).
  void takeDueDestroys(double now, std::vector<ObjectRef>& out);

  std::size_t pendingCalls() const { return calls_.size(); }
  void clear() {
    calls_.clear();
    destroys_.clear();
  }

 private:
  std::uint64_t nextSeq_ = 1;
  std::vector<Call> calls_;
  std::vector<std::pair<double, ObjectRef>> destroys_;
};

}  // namespace kip
