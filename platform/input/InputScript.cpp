#include "platform/input/InputScript.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace kip {

namespace {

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

}  // namespace

std::optional<InputScript> InputScript::parse(const std::string& text, const std::string& file, std::string& error) {
  InputScript script;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = file + ":" + std::to_string(lineNo) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    InputEvent e;
    e.line = lineNo;
    if (!number(w[0], e.time) || e.time < 0) return fail("expected a time in seconds, found \"" + w[0] + "\"");
    if (w.size() < 2) return fail("a time needs a verb after it");
    e.verb = w[1];
    const VerbShape* shape = nullptr;
    for (const auto& v : kVerbs)
      if (e.verb == v.verb) shape = &v;
    if (!shape) return fail("unknown verb \"" + e.verb + "\"");
    const std::size_t args = w.size() - 2;
    const std::size_t wanted = static_cast<std::size_t>(shape->names + 2 * shape->positions);
    if (args != wanted && !(shape->optionalTaps && args == wanted + 1))
      return fail("\"" + e.verb + "\" takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s") +
                  (shape->optionalTaps ? " (and an optional tap count)" : "") + ", found " + std::to_string(args));
    std::size_t at = 2;
    for (int i = 0; i < shape->names; ++i) e.names.push_back(w[at++]);
    if (shape->positions) {
      double x = 0, y = 0;
      if (!number(w[at], x) || !number(w[at + 1], y))
        return fail("\"" + e.verb + "\" needs a position X Y in numbers, found \"" + w[at] + " " + w[at + 1] + "\"");
      e.position = {static_cast<float>(x), static_cast<float>(y)};
      at += 2;
    }
    if (shape->optionalTaps && at < w.size()) {
      double taps = 0;
      if (!number(w[at], taps) || taps < 1 || taps != std::floor(taps))
        return fail("the tap count must be a whole number of 1 or more, found \"" + w[at] + "\"");
      e.taps = static_cast<int>(taps);
    }
    script.events_.push_back(std::move(e));
  }
  std::stable_sort(script.events_.begin(), script.events_.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.time < b.time; });
  return script;
}

std::optional<InputScript> InputScript::load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the input script";
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return parse(s.str(), path, error);
}

std::vector<InputEvent> InputScript::take(double frameStart) {
  std::vector<InputEvent> due;
  // A hair of slack so that "1.0" lands on the frame that starts at 60/60 s.
  while (next_ < events_.size() && events_[next_].time <= frameStart + 1e-9) due.push_back(events_[next_++]);
  return due;
}

}  // namespace kip
