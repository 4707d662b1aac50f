// Fuzz target: the recording reader, which kip-verify runs on every posted game. Any text either
// reads into frames a replay can run (each of a positive, finite length, never more than the
// limit, with events a frame can use) or is refused with one line naming the file and the line;
// nothing crashes, hangs or takes memory beyond the frame limit.
#include <cmath>
#include <cstdint>
#include <string>

#include "app/Recording.h"
#include "app/verify/Verify.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto rec = app::Recording::parse(text, "fuzz.rec", error);
  const double seconds = app::recordedSeconds(text);
  if (!rec) {
    kipfuzz::expectOneLine(error);
    if (error.rfind("fuzz.rec:", 0) != 0) kipfuzz::broken("an error names the file and line", error);
    if (seconds != 0) kipfuzz::broken("a recording that does not read holds no play", std::to_string(seconds));
    return 0;
  }
  if (rec->format != 1 && rec->format != 2) kipfuzz::broken("a format is 1 or 2", std::to_string(rec->format));
  if (rec->frames.size() > app::Recording::kMostFrames) kipfuzz::broken("frames stay under the limit", "");
  if (rec->sealed && rec->format != 2) kipfuzz::broken("only format 2 has an end line", "");
  double total = 0;
  for (const app::RecordedFrame& f : rec->frames) {
    if (!(f.dt > 0) || !std::isfinite(f.dt)) kipfuzz::broken("a frame has a length above 0", std::to_string(f.dt));
    total += f.dt;
    for (const kip::InputEvent& e : f.events) {
      if (!std::isfinite(e.position.x) || !std::isfinite(e.position.y)) kipfuzz::broken("positions are numbers", e.verb);
      if (e.taps < 1) kipfuzz::broken("a touch has a tap count", e.verb);
    }
  }
  if (total != seconds) kipfuzz::broken("the play time is the frames' lengths added up", std::to_string(total));
  return 0;
}
