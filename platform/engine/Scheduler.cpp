// The engine's timer queue: delayed calls and delayed destructions (see Scheduler.h).
#include "platform/engine/Scheduler.h"

#include <algorithm>

namespace kip {

// The sequence number taken here is what makes a call queued during a pass wait for the next one.
void Scheduler::call(std::uint64_t component, const std::string& operation, double due, std::optional<double> interval) {
  calls_.push_back(Call{due, nextSeq_++, component, operation, interval});
}

void Scheduler::cancel(std::uint64_t component, const std::string& operation) {
  std::erase_if(calls_, [&](const Call& c) { return c.component == component && c.operation == operation; });
}

bool Scheduler::nextDueCall(double now, std::uint64_t limit, Call& out) {
  auto best = calls_.end();
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if (it->seq >= limit || it->due > now + kTimeEpsilon) continue;
    // On equal due times the lower sequence number wins, so ties run in queue order.
    if (best == calls_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
  }
  if (best == calls_.end()) return false;
  out.due = best->due;
  out.seq = best->seq;
  out.component = best->component;
  out.operation.assign(best->operation);
  out.interval = best->interval;
  if (out.interval) {
    // Counts from the old due time, not from now, so lateness does not add up: due 3.0, interval
    // 0.5, taken at 3.01, gives 3.5.
    best->due += std::max(*out.interval, 1e-6);
    // A fresh number is at or past the pass's limit, so a repeating call runs at most once a pass,
    // however late.
    best->seq = nextSeq_++;
  } else {
    calls_.erase(best);
  }
  return true;
}

void Scheduler::takeDueDestroys(double now, std::vector<ObjectRef>& due) {
  due.clear();
  for (auto it = destroys_.begin(); it != destroys_.end();) {
    if (it->first <= now + kTimeEpsilon) {
      due.push_back(it->second);
      // Erasing in place keeps the remaining entries in request order.
      it = destroys_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kip
