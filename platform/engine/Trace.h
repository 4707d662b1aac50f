#pragma once
// The trace of a run: one JSON object a line, in the order in which things happen. Each line
// carries the frame number, the game time and the event's name first.
#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace kip {

class Trace {
 public:
  explicit Trace(std::ostream* out = nullptr) : out_(out) {}
  void setStream(std::ostream* out) { out_ = out; }
  bool enabled() const { return out_ != nullptr; }
  void setClock(std::uint64_t frame, double time) {
    frame_ = frame;
    time_ = time;
  }
  // Writes {"f", "t", "ev", ...fields}.
  void event(const std::string& ev, const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());

 private:
  std::ostream* out_;
  std::uint64_t frame_ = 0;
  double time_ = 0;
};

}  // namespace kip
