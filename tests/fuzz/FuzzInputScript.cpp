// Fuzz target: the input-script parser. Any text either parses into events a frame can use or is
// refused with one line naming the file and the line; nothing crashes, hangs or leaks.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/input/InputScript.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<kip::InputScript> script = kip::InputScript::parse(text, "fuzz.input", error);
  if (!script) {
    kipfuzz::expectOneLine(error);
    if (error.rfind("fuzz.input:", 0) != 0) kipfuzz::broken("an error names the file and line", error);
    return 0;
  }
  double last = 0;
  for (const kip::InputEvent& e : script->events()) {
    if (!std::isfinite(e.time) || e.time < 0 || e.time < last) kipfuzz::broken("events come in time order", e.verb);
    last = e.time;
    if (!std::isfinite(e.position.x) || !std::isfinite(e.position.y)) kipfuzz::broken("positions are numbers", e.verb);
    if (e.taps < 1) kipfuzz::broken("a touch has a tap count", e.verb);
  }
  // Every event comes due exactly once, whatever frames the run is cut into.
  std::size_t taken = 0;
  for (double t = 0; !script->done() && t < 1e6; t = t * 2 + 0.5) taken += script->take(t).size();
  taken += script->take(INFINITY).size();
  if (taken != script->events().size()) kipfuzz::broken("every event comes due once", std::to_string(taken));
  return 0;
}
