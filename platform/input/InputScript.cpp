/*
 * Turns script text into a time-ordered list of events and hands them out frame by frame. load
 * reads the file under a size limit and passes its text to parse, which checks each line against a
 * table of verb shapes and gives up at the first bad one. take then moves next_ forward over the
 * sorted list, so an event is handed out once and there is no way back; done reads the same
 * cursor.
 */
#include "platform/input/InputScript.h"

#include "platform/core/OneLine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kip {

namespace {

// The whole word must be a number: for "12px" stod uses 2 of 4 characters, so it is refused. stod
// throws when it finds no number or one out of range, while "nan" and "inf" convert and are
// stopped by isfinite. `out` may be changed even when the result is false.
bool number(const std::string& s, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size() && std::isfinite(out);
  } catch (...) {
    return false;
  }
}

struct VerbShape {
  const char* verb;
  int positions;  // 0 or 1 (X Y)
  int names;      // leading names before the position (warp TAG X Y) or alone
  bool namesFirst;
  bool optionalTaps;
};

constexpr VerbShape kVerbs[] = {
    {"press", 1, 0, false, false},       {"release", 1, 0, false, false},    {"move", 1, 0, false, false},
    {"press2", 0, 0, false, false},      {"release2", 0, 0, false, false},   {"touch-begin", 1, 0, false, true},
    {"touch-move", 1, 0, false, false},  {"touch-end", 1, 0, false, false},  {"touch-cancel", 0, 0, false, false},
    {"key-down", 0, 1, true, false},     {"key-up", 0, 1, true, false},      {"click", 0, 1, true, false},
    {"warp", 1, 1, true, false},         {"call", 0, 3, true, false},
    {"focus-lost", 0, 0, false, false},  {"focus-gained", 0, 0, false, false},
};

// A script moves a pointer over a 1920x1080 screen: positions far off it, or tap counts no finger
// makes, are typing mistakes, and they would not even fit the numbers the input state keeps.
constexpr double kFarthestPixel = 100000;
constexpr double kMostTaps = 1000;
// No run is longer (the runner's --seconds stops there too): a later time is a typing mistake.
constexpr double kLatestTime = 1e6;
// Scripts are a few hundred lines; reading stops well before a stray device or a huge file could
// hold the game up.
constexpr std::size_t kLargestScript = 16u << 20;

}  // namespace

std::optional<InputScript> InputScript::parse(const std::string& text, const std::string& file, std::string& error) {
  InputScript script;
  std::istringstream in(text);
  std::string raw;
  // Blank and comment lines count too, so the number in a message matches the file.
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = oneLine(file) + ":" + std::to_string(lineNo) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    // Cut before the split, so a line holding only a comment ends up with no words. A name
    // therefore cannot contain '#'.
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    InputEvent e;
    e.line = lineNo;
    if (!number(w[0], e.time) || e.time < 0 || e.time > kLatestTime)
      return fail("expected a time in seconds from 0 to 1000000, found \"" + oneLine(w[0]) + "\"");
    if (w.size() < 2) return fail("a time needs a verb after it");
    e.verb = w[1];
    const VerbShape* shape = nullptr;
    for (const auto& v : kVerbs)
      if (e.verb == v.verb) shape = &v;
    if (!shape) return fail("unknown verb \"" + oneLine(e.verb) + "\"");
    const std::size_t args = w.size() - 2;
    // A position is two words: warp wants 1 + 2 = 3, touch-begin 0 + 2 = 2, or 3 with its tap
    // count.
    const std::size_t wanted = static_cast<std::size_t>(shape->names + 2 * shape->positions);
    if (args != wanted && !(shape->optionalTaps && args == wanted + 1))
      return fail("\"" + e.verb + "\" takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s") +
                  (shape->optionalTaps ? " (and an optional tap count)" : "") + ", found " + std::to_string(args));
    std::size_t at = 2;
    for (int i = 0; i < shape->names; ++i) e.names.push_back(w[at++]);
    if (shape->positions) {
      double x = 0, y = 0;
      if (!number(w[at], x) || !number(w[at + 1], y))
        return fail("\"" + e.verb + "\" needs a position X Y in numbers, found \"" + oneLine(w[at]) + " " +
                    oneLine(w[at + 1]) + "\"");
      // Checked while still double, before the narrowing to float.
      if (std::abs(x) > kFarthestPixel || std::abs(y) > kFarthestPixel)
        return fail("\"" + e.verb + "\" position " + oneLine(w[at]) + " " + oneLine(w[at + 1]) +
                    " is too far off the screen (at most " + std::to_string(static_cast<int>(kFarthestPixel)) +
                    " pixels either way)");
      e.position = {static_cast<float>(x), static_cast<float>(y)};
      at += 2;
    }
    if (shape->optionalTaps && at < w.size()) {
      double taps = 0;
      if (!number(w[at], taps) || taps < 1 || taps > kMostTaps || taps != std::floor(taps))
        return fail("the tap count must be a whole number from 1 to " + std::to_string(static_cast<int>(kMostTaps)) +
                    ", found \"" + oneLine(w[at]) + "\"");
      e.taps = static_cast<int>(taps);
    }
    script.events_.push_back(std::move(e));
  }
  // Lines may stand in any order of time, but take needs them sorted. The sort must be stable: a
  // press and a release both at 1.0 keep their order in the file.
  std::stable_sort(script.events_.begin(), script.events_.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.time < b.time; });
  return script;
}

std::optional<InputScript> InputScript::load(const std::string& path, std::string& error) {
  std::error_code ec;
  // With `ec` a failed query gives false instead of throwing, so a missing path goes on to the
  // open check below.
  if (std::filesystem::is_directory(path, ec)) {
    error = oneLine(path) + ": is a folder, not an input script";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = oneLine(path) + ": cannot read the input script";
    return std::nullopt;
  }
  std::string text;
  char chunk[1 << 16];
  // The last read usually comes up short and fails, yet its bytes count: 70000 bytes arrive as
  // 65536, then 4464, and the next read gets 0 and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestScript) {
      error = oneLine(path) + ": the input script is larger than " + std::to_string(kLargestScript >> 20) + " MB";
      return std::nullopt;
    }
  }
  // Reaching the end sets only the eof and fail bits; bad means a real read error.
  if (in.bad()) {
    error = oneLine(path) + ": cannot read the input script";
    return std::nullopt;
  }
  return parse(text, path, error);
}

// With events at 0.10, 0.12 and 0.30, a frame starting at 0.125 takes the first two, and the next
// call begins at the third.
std::vector<InputEvent> InputScript::take(double frameStart) {
  std::vector<InputEvent> due;
  // A hair of slack so that "1.0" lands on the frame that starts at 60/60 s.
  while (next_ < events_.size() && events_[next_].time <= frameStart + 1e-9) due.push_back(events_[next_++]);
  return due;
}

}  // namespace kip
