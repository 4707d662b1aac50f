#include "app/Recording.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "platform/core/OneLine.h"
#include "platform/engine/Engine.h"

namespace app {

namespace {

constexpr const char* kFormat = "1";
constexpr double kLongestFrame = 1;

bool wholeNumber(const std::string& s, long long& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

bool realNumber(const std::string& s, double& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end && std::isfinite(out);
}

// A name a script line can carry: one word, no comment mark.
bool writable(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '#') return false;
  return true;
}

}  // namespace

std::string exactNumber(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// ---- writing -------------------------------------------------------------------------------

std::unique_ptr<Recorder> Recorder::open(const std::string& path, std::uint64_t seed, const std::string& scene,
                                         std::int64_t clock, std::string& error) {
  std::unique_ptr<Recorder> r(new Recorder());
  r->out_.open(path, std::ios::binary | std::ios::trunc);
  if (!r->out_) {
    error = path + ": cannot write the recording";
    return nullptr;
  }
  // The path may hold any byte; a newline in it would end the comment and leave the rest of the
  // path as a line the reader refuses.
  r->out_ << "# kip recording: play it back with kip --replay " << kip::oneLine(path) << "\n"
          << "recording " << kFormat << "\n"
          << "seed " << seed << "\n"
          << "scene " << scene << "\n"
          << "clock " << clock << "\n";
  return r;
}

bool Recorder::finish() {
  out_.flush();
  return static_cast<bool>(out_);
}

Recorder::~Recorder() {
  if (engine_) engine_->input().setObserver(nullptr);
  out_.flush();
}

void Recorder::listenTo(kip::Engine& engine) {
  engine_ = &engine;
  engine.input().setObserver([this](const kip::InputEvent& e) { note(e); });
}

void Recorder::note(const kip::InputEvent& e) { pending_.push_back(e); }

void Recorder::frame(double start, double dt) {
  const std::string t = exactNumber(start);
  auto at = [](kip::Vec2 p) { return " " + exactNumber(p.x) + " " + exactNumber(p.y); };
  for (const kip::InputEvent& e : pending_) {
    const std::string& v = e.verb;
    std::string args;
    if (v == "press" || v == "release" || v == "move" || v == "touch-move" || v == "touch-end") {
      args = at(e.position);
    } else if (v == "touch-begin") {
      args = at(e.position) + " " + std::to_string(e.taps);
    } else if (v == "warp") {
      args = " " + e.names.at(0) + at(e.position);
    } else if (!e.names.empty()) {
      // A key whose name a script line cannot carry (a space or '#' in it) is none the game
      // reads, so leaving it out changes nothing in the replay.
      bool ok = true;
      for (const std::string& n : e.names) {
        ok = ok && writable(n);
        args += " " + n;
      }
      if (!ok) continue;
    }
    out_ << t << ' ' << v << args << '\n';
  }
  pending_.clear();
  out_ << t << " frame " << exactNumber(dt) << '\n';
}

// ---- reading -------------------------------------------------------------------------------

std::optional<Recording> Recording::parse(const std::string& text, const std::string& file, std::string& error) {
  Recording rec;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    // Words of the file are quoted as they are: the bytes that would break the line are shown.
    error = kip::oneLine(file + ":" + std::to_string(lineNo) + ": " + what);
    return std::nullopt;
  };
  // The head first; the events are left to the input-script reader, with every other line
  // blanked so that its line numbers stay those of the file.
  bool haveFormat = false, haveSeed = false, haveScene = false, haveClock = false;
  std::string events;
  std::vector<std::pair<int, double>> frameLines;  // line, length
  double start = 0;
  int lastEventLine = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = raw;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    events += '\n';
    if (w.empty()) continue;
    const bool head = w[0] == "recording" || w[0] == "seed" || w[0] == "scene" || w[0] == "clock";
    if (head) {
      if (!frameLines.empty() || lastEventLine) return fail("\"" + w[0] + "\" belongs in the head, before the first frame");
      if (w.size() != 2) return fail("\"" + w[0] + "\" takes one value, found " + std::to_string(w.size() - 1));
      long long n = 0;
      if (w[0] == "recording") {
        if (haveFormat) return fail("a second \"recording\" line");
        if (w[1] != kFormat) return fail("recording format \"" + w[1] + "\" is not one this kip reads (it reads " + kFormat + ")");
        haveFormat = true;
      } else if (!haveFormat) {
        return fail("not a kip recording: it must begin with \"recording " + std::string(kFormat) + "\"");
      } else if (w[0] == "seed") {
        if (haveSeed) return fail("a second \"seed\" line");
        if (!wholeNumber(w[1], n) || n < 0) return fail("the seed must be a whole number of 0 or more, found \"" + w[1] + "\"");
        rec.seed = static_cast<std::uint64_t>(n);
        haveSeed = true;
      } else if (w[0] == "scene") {
        if (haveScene) return fail("a second \"scene\" line");
        rec.scene = w[1];
        rec.sceneLine = lineNo;
        haveScene = true;
      } else {
        if (haveClock) return fail("a second \"clock\" line");
        if (!wholeNumber(w[1], n)) return fail("the clock must be a whole number of seconds, found \"" + w[1] + "\"");
        rec.clock = n;
        haveClock = true;
      }
      continue;
    }
    if (!haveFormat) return fail("not a kip recording: it must begin with \"recording " + std::string(kFormat) + "\"");
    if (!haveSeed || !haveScene || !haveClock)
      return fail(std::string("the head lacks its \"") + (!haveSeed ? "seed" : !haveScene ? "scene" : "clock") + "\" line");
    double t = 0;
    if (!realNumber(w[0], t) || t < 0) return fail("expected a time in seconds, found \"" + w[0] + "\"");
    // Times are those of the frames as they ran: each line's must be its frame's start.
    if (std::abs(t - start) > 1e-6 * std::max(1.0, start))
      return fail("time " + w[0] + " is not the start of its frame (" + exactNumber(start) + ")");
    if (w.size() >= 2 && w[1] == "frame") {
      double dt = 0;
      // No run of the game makes a frame longer than a second (a window's last at most 0.1 s,
      // --dt at most 1); longer ones would only add up to a clock that no longer counts.
      if (w.size() != 3 || !realNumber(w[2], dt) || dt <= 0 || dt > kLongestFrame)
        return fail("\"frame\" takes the frame's length in seconds, a number above 0 and at most 1");
      frameLines.emplace_back(lineNo, dt);
      start += dt;
      continue;
    }
    lastEventLine = lineNo;
    events.pop_back();
    events += line;
    events += '\n';
  }
  if (!haveFormat) return fail("not a kip recording: it must begin with \"recording " + std::string(kFormat) + "\"");
  if (!haveSeed || !haveScene || !haveClock)
    return fail(std::string("the head lacks its \"") + (!haveSeed ? "seed" : !haveScene ? "scene" : "clock") + "\" line");
  if (lastEventLine && (frameLines.empty() || frameLines.back().first < lastEventLine)) {
    lineNo = lastEventLine;
    return fail("an event after the last frame, which no frame would feed");
  }
  auto script = kip::InputScript::parse(events, file, error);
  if (!script) return std::nullopt;
  std::size_t next = 0;
  const auto& all = script->events();
  for (const auto& [line, dt] : frameLines) {
    RecordedFrame f;
    f.dt = dt;
    while (next < all.size() && all[next].line < line) f.events.push_back(all[next++]);
    rec.frames.push_back(std::move(f));
  }
  return rec;
}

std::optional<Recording> Recording::load(const std::string& path, std::string& error) {
  // Only a plain file is opened: a FIFO would block the replay before its first frame, and a
  // device such as /dev/zero never ends.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = kip::oneLine(path) + (std::filesystem::exists(path, ec) ? ": not a plain file, so not a recording"
                                                                    : ": cannot read the recording");
    return std::nullopt;
  }
  auto tooLarge = [&] {
    error = kip::oneLine(path) + ": the recording is larger than " + std::to_string(kLargestRecording >> 20) + " MB";
    return std::nullopt;
  };
  if (std::filesystem::file_size(path, ec) > kLargestRecording && !ec) return tooLarge();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = kip::oneLine(path) + ": cannot read the recording";
    return std::nullopt;
  }
  // Read in pieces against the limit too: the file may grow while it is read.
  std::string text;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestRecording) return tooLarge();
  }
  if (in.bad()) {
    error = kip::oneLine(path) + ": cannot read the recording";
    return std::nullopt;
  }
  return parse(text, path, error);
}

}  // namespace app
