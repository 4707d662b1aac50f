#pragma once
// Problems met while drawing (an unknown sprite, a missing font). Drawing goes on without the
// offending item; each distinct message is kept and passed on once, not sixty times a second.
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kip {

class RenderWarnings {
 public:
  using Sink = std::function<void(const std::string&)>;

  void setSink(Sink sink) { sink_ = std::move(sink); }
  void add(const std::string& message) {
    if (!seen_.insert(message).second) return;
    all_.push_back(message);
    if (sink_) sink_(message);
  }
  const std::vector<std::string>& all() const { return all_; }

 private:
  Sink sink_;
  std::set<std::string> seen_;
  std::vector<std::string> all_;
};

}  // namespace kip
