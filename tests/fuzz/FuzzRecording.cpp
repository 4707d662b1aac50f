// Fuzz target: the recording reader (kip --replay), given whatever a recording file can hold. A
// recording is refused with one line that names the file and its line, or read whole: frames of
// a length the engine can run, each with events an input script could carry, the head's scene a
// name the game could look up. Nothing it reads is trusted further than that.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/Recording.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<app::Recording> rec = app::Recording::parse(text, "fuzz.rec", error);
  if (!rec) {
    kipfuzz::expectOneLine(error);
    if (error.rfind("fuzz.rec:", 0) != 0) kipfuzz::broken("a refused recording is named with its line", error);
    return 0;
  }
  if (rec->scene.empty()) kipfuzz::broken("a recording names its scene", text.substr(0, 200));
  if (rec->sceneLine < 1) kipfuzz::broken("the scene's line is known", std::to_string(rec->sceneLine));
  for (const char c : rec->scene)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '#') kipfuzz::broken("the scene is one word", rec->scene);
  double start = 0;
  for (const app::RecordedFrame& f : rec->frames) {
    if (!(f.dt > 0) || !std::isfinite(f.dt)) kipfuzz::broken("a frame has a length above 0", std::to_string(f.dt));
    for (const kip::InputEvent& e : f.events) {
      if (e.verb.empty()) kipfuzz::broken("an event has its verb", text.substr(0, 200));
      if (!std::isfinite(e.position.x) || !std::isfinite(e.position.y))
        kipfuzz::broken("an event's position is a number", e.verb);
    }
    start += f.dt;
  }
  if (!std::isfinite(start)) kipfuzz::broken("the recording's frames add up to a length", std::to_string(start));
  return 0;
}
