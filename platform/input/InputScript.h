#pragma once
// Scripted input for headless runs: one event a line, "TIME VERB ARGS...", '#' starts a comment.
// TIME is unscaled seconds since the start; an event applies in the first frame that starts at or
// after it. Positions are logical pixels of the 1920x1080 screen, y upwards.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace kip {

struct InputEvent {
  double time = 0;
  std::string verb;                // press, release, move, press2, release2, touch-begin, ...
  Vec2 position;                   // press, release, move, touch-*, warp
  int taps = 1;                    // touch-begin
  std::vector<std::string> names;  // key name; click OBJECT; warp TAG; call OBJECT COMPONENT OPERATION
  int line = 0;
};

class InputScript {
 public:
  // Parses a whole script; on a bad line, nothing and `error` = "FILE:LINE: what is wrong".
  static std::optional<InputScript> parse(const std::string& text, const std::string& file, std::string& error);
  static std::optional<InputScript> load(const std::string& path, std::string& error);

  // Events due at or before `frameStart` that have not been taken yet, in script order.
  std::vector<InputEvent> take(double frameStart);
  bool done() const { return next_ >= events_.size(); }
  const std::vector<InputEvent>& events() const { return events_; }

 private:
  std::vector<InputEvent> events_;
  std::size_t next_ = 0;
};

}  // namespace kip
