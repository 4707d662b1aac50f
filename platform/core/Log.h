#pragma once
// The engine's debug log. Lines go to a sink the runner installs (the trace in headless runs,
// standard error otherwise).
#include <functional>
#include <string>

namespace kip {

class DebugLog {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit DebugLog(Sink sink = {}) : sink_(std::move(sink)) {}
  void setSink(Sink sink) { sink_ = std::move(sink); }
  // Someone listens: callers with a costly line to build can skip it otherwise.
  bool active() const { return static_cast<bool>(sink_); }
  void write(const std::string& line) const {
    if (sink_) sink_(line);
  }

 private:
  Sink sink_;
};

}  // namespace kip
