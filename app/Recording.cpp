/*
 * Writes a run's input and frame lengths as lines of text and reads such text back into a list of
 * frames. A Recorder queues the events that the engine's input reports to it; frame() then writes
 * them, stamped with that frame's start, and folds eventless frames of equal length into one run.
 * A frame's events therefore have to be noted before its frame() call. The end line seals the text
 * with the frame count and a hash. Recording::parse goes the other way and rebuilds the starts by
 * adding up the lengths.
 */
#include "app/Recording.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/OneLine.h"
#include "platform/engine/Engine.h"

namespace app {

namespace {

// The writer puts down kFormat alone, while the reader also takes the old one, which has no
// version, data or player lines, no "frames" runs and no end line.
constexpr const char* kFormat = "2";
constexpr const char* kOldFormat = "1";
// The same limit as --dt has on the command line; if only that one were raised, runs could be
// recorded that parse refuses.
constexpr double kLongestFrame = 1;

// from_chars takes no leading space or plus sign and stops at the first character that does not
// fit, so p == end demands the whole word: "12x" fails. A number too large for long long sets ec.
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

// The state carries over, so hashing text in pieces gives the same result as hashing it joined:
// "ab" and then "c" equals "abc". Recorder builds its hash piece by piece on this. Bytes are taken
// unsigned, so a platform's signed char changes nothing.
std::uint64_t hashMore(std::uint64_t state, const std::string& text) {
  for (unsigned char c : text) {
    state ^= c;
    state *= 0x100000001b3ull;
  }
  return state;
}

// Filled from the last digit back, four bits at a time, with leading zeros kept: 255 gives
// fourteen zeros and "ff". The fixed width lets hashes be compared as text.
std::string hashText(std::uint64_t state) {
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, state >>= 4) out[static_cast<std::size_t>(i)] = digits[state & 15];
  return out;
}

// Makes JSON one word of a script line: a space would split it and a # would start a comment. The
// % is escaped too, or a value that held the text %20 would come back as a space.
std::string flagWord(const std::string& json) {
  std::string out;
  for (char c : json) {
    if (c == ' ') out += "%20";
    else if (c == '#') out += "%23";
    else if (c == '%') out += "%25";
    else out += c;
  }
  return out;
}

// Undoes flagWord and takes just its three codes, so "%41" or a % at the end gives nothing.
std::optional<std::string> flagValue(const std::string& word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    const std::string code = word.substr(i + 1, 2);
    if (code == "20") out += ' ';
    else if (code == "23") out += '#';
    else if (code == "25") out += '%';
    else return std::nullopt;
    i += 2;
  }
  return out;
}

// to_chars without a precision writes the shortest text that reads back as the same double, so a
// replay gets the very frame lengths that were recorded. It writes no terminating zero, so the
// string is cut at end.
std::string exactNumber(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// ---- writing -------------------------------------------------------------------------------

std::string Recorder::head(const std::string& path, const RecordingHead& head) {
  // A dash stands in for a value that is empty or not one word, because parse insists on exactly
  // one value.
  auto word = [](const std::string& w) { return writable(w) ? w : std::string("-"); };
  // The path may hold any byte; a newline in it would end the comment and leave the rest of the
  // path as a line the reader refuses.
  std::string text = "# kip recording: play it back with kip --replay " + kip::oneLine(path) + "\n" + "recording " + kFormat + "\n" +
                     "version " + word(head.version) + "\n" + "data " + word(head.data) + "\n" + "player " +
                     word(head.player) + "\n" + "seed " + std::to_string(head.seed) + "\n" + "scene " + head.scene +
                     "\n" + "clock " + std::to_string(head.clock) + "\n";
  if (head.random) {
    text += "random";
    for (std::uint64_t w : head.random->words) text += " " + std::to_string(w);
    text += "\n";
  }
  if (head.clocks) text += "time " + exactNumber(head.clocks->first) + " " + exactNumber(head.clocks->second) + "\n";
  for (const auto& [name, value] : head.flags)
    if (writable(name)) text += "flag " + name + " " + flagWord(value) + "\n";
  return text;
}

// Begins a new recording in the same object. An open run is dropped with its count, but pending_
// is kept, so events noted since the last frame go into the new recording's first one.
void Recorder::restart(const RecordingHead& newHead) {
  text_.clear();
  sum_ = kHashStart;
  frames_ = 0;
  runCount_ = 0;
  write(head("game.rec", newHead));
  // Taken straight after the head is written, while the text holds nothing else; amendHead cuts
  // there.
  headSize_ = text_.size();
  head_ = newHead;
}

// Puts data and player into a head already written, which only works while the text is in memory
// and without its end line. A change at the front alters the whole hash, so it is computed again
// over all the text. An open run is not in text_ yet and needs nothing.
void Recorder::amendHead(const std::string& data, const std::string& player) {
  if (toFile_ || finished_) return;
  head_.data = data;
  head_.player = player;
  const std::string text = head("game.rec", head_);
  text_ = text + text_.substr(headSize_);
  headSize_ = text.size();
  sum_ = hashMore(kHashStart, text_);
}

// Binary mode keeps each newline a single byte, so the file holds exactly the bytes that were
// hashed. toFile_ is set before write, or the head would reach only text_.
std::unique_ptr<Recorder> Recorder::open(const std::string& path, const RecordingHead& head, std::string& error) {
  std::unique_ptr<Recorder> r(new Recorder());
  r->out_.open(path, std::ios::binary | std::ios::trunc);
  if (!r->out_) {
    error = path + ": cannot write the recording";
    return nullptr;
  }
  r->toFile_ = true;
  r->sum_ = kHashStart;
  r->write(Recorder::head(path, head));
  return r;
}

std::unique_ptr<Recorder> Recorder::inMemory(const RecordingHead& head) {
  std::unique_ptr<Recorder> r(new Recorder());
  r->sum_ = kHashStart;
  r->write(Recorder::head("game.rec", head));
  r->headSize_ = r->text_.size();
  r->head_ = head;
  return r;
}

// Everything before the end line goes through here, which keeps text_, the file and sum_ in step:
// sum_ is the hash of text_. An open run is in none of them.
void Recorder::write(const std::string& text) {
  if (toFile_) out_ << text;
  text_ += text;
  sum_ = hashMore(sum_, text);
}

// The open run as a line, without closing it: three frames of 0.5 s from second 1 give "1 frames 3
// 0.5", one alone "1 frame 0.5".
std::string Recorder::runLine() const {
  if (runCount_ == 0) return {};
  const std::string t = exactNumber(runStart_);
  if (runCount_ == 1) return t + " frame " + exactNumber(runDt_) + "\n";
  return t + " frames " + std::to_string(runCount_) + " " + exactNumber(runDt_) + "\n";
}

void Recorder::flushRun() {
  if (runCount_ == 0) return;
  write(runLine());
  runCount_ = 0;
}

// A complete recording up to now while the game goes on: the open run is added to copies of the
// text and the hash, so it can still grow. Call it before finish(), which puts an end line into
// text_.
std::string Recorder::snapshot() const {
  const std::string run = runLine();
  return text_ + run + "end " + std::to_string(frames_) + " " + hashText(hashMore(sum_, run)) + "\n";
}

// The destructor calls this too, so finished_ keeps a second end line out. The run is flushed
// first because the hash has to cover it.
void Recorder::finish() {
  if (finished_) return;
  finished_ = true;
  flushRun();
  // The end line is not part of what it hashes.
  const std::string end = "end " + std::to_string(frames_) + " " + hashText(sum_) + "\n";
  text_ += end;
  if (!toFile_) return;
  out_ << end;
  out_.flush();
}

// The observer holds this, so it is removed before the recorder goes. The engine must therefore
// outlive a recorder that listens to it.
Recorder::~Recorder() {
  if (engine_) engine_->input().setObserver(nullptr);
  finish();
}

void Recorder::listenTo(kip::Engine& engine) {
  engine_ = &engine;
  engine.input().setObserver([this](const kip::InputEvent& e) { note(e); });
}

void Recorder::note(const kip::InputEvent& e) { pending_.push_back(e); }

void Recorder::frame(double start, double dt) {
  ++frames_;
  // The lengths are compared exactly: a run line holds one length, and a rounded one would shift
  // the later starts.
  if (pending_.empty() && runCount_ > 0 && dt == runDt_) {
    ++runCount_;
    return;
  }
  flushRun();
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
    write(t + ' ' + v + args + '\n');
  }
  pending_.clear();
  // The frame itself opens a new run and is written when that run is flushed, so its events stand
  // above its line, which is how parse assigns them.
  runCount_ = 1;
  runStart_ = start;
  runDt_ = dt;
}

// ---- reading -------------------------------------------------------------------------------

std::optional<Recording> Recording::parse(const std::string& text, const std::string& file, std::string& error) {
  Recording rec;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    // Words of the file are quoted as they are: the bytes that would break the line are shown.
    error = kip::oneLine(file + ":" + std::to_string(lineNo) + ": " + what);
    return std::nullopt;
  };
  const std::string notOurs = std::string("not a kip recording: it must begin with \"recording ") + kFormat + "\"";
  // The head first; the events are left to the input-script reader, with every other line
  // blanked so that its line numbers stay those of the file.
  struct HeadLine {
    const char* key;
    bool seen = false;
    bool newer;  // only in format 2 on
  };
  HeadLine heads[] = {{"version", false, true}, {"data", false, true}, {"player", false, true},
                      {"seed", false, false},   {"scene", false, false}, {"clock", false, false}};
  bool sawRandom = false, sawTime = false;
  auto missing = [&]() -> const char* {
    for (const HeadLine& h : heads)
      if (!h.seen && (!h.newer || rec.format >= 2)) return h.key;
    return nullptr;
  };
  struct FrameLine {
    int line;
    double dt;
    std::uint64_t count;
  };
  std::string events;
  std::vector<FrameLine> frameLines;
  std::uint64_t frameCount = 0;
  double start = 0;
  int lastEventLine = 0;
  bool ended = false;
  std::size_t offset = 0;  // of the line being read
  while (offset < text.size()) {
    std::size_t eol = text.find('\n', offset);
    if (eol == std::string::npos) eol = text.size();
    const std::size_t lineStart = offset;
    std::string line = text.substr(offset, eol - offset);
    offset = eol + 1;
    ++lineNo;
    // A # starts a comment on any line, events included. The hash below is taken over the raw
    // text, so it covers comments as well.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Each line starts out as a blank one in events; the last step of the loop swaps it for the
    // text when the line is an event.
    events += '\n';
    if (w.empty()) continue;
    if (ended) return fail("\"" + w[0] + "\" after the end line");
    if (w[0] == "recording") {
      if (rec.format) return fail("a second \"recording\" line");
      if (w.size() != 2) return fail("\"recording\" takes one value, found " + std::to_string(w.size() - 1));
      if (w[1] != kFormat && w[1] != kOldFormat)
        return fail("recording format \"" + w[1] + "\" is not one this kip reads (it reads " + kOldFormat + " and " +
                    kFormat + ")");
      rec.format = w[1] == kFormat ? 2 : 1;
      continue;
    }
    if (!rec.format) return fail(notOurs);
    // The moment a game began, when it began after its run did (format 2): optional head lines.
    if (rec.format >= 2 && (w[0] == "random" || w[0] == "time" || w[0] == "flag")) {
      if (!frameLines.empty() || lastEventLine) return fail("\"" + w[0] + "\" belongs in the head, before the first frame");
      if (w[0] == "random") {
        if (sawRandom) return fail("a second \"random\" line");
        if (w.size() != 5) return fail("\"random\" takes the four words of the random numbers' state");
        kip::Random::State state{};
        for (int i = 0; i < 4; ++i) {
          const std::string& t = w[static_cast<std::size_t>(i) + 1];
          auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), state.words[i]);
          if (ec != std::errc() || p != t.data() + t.size()) return fail("\"random\" takes whole numbers, found \"" + t + "\"");
        }
        if ((state.words[0] | state.words[1] | state.words[2] | state.words[3]) == 0)
          return fail("\"random\": a state of all zeros gives no random numbers");
        rec.random = state;
        sawRandom = true;
      } else if (w[0] == "time") {
        if (sawTime) return fail("a second \"time\" line");
        double game = 0, unscaled = 0;
        if (w.size() != 3 || !realNumber(w[1], game) || !realNumber(w[2], unscaled) || game < 0 || unscaled < 0 ||
            unscaled > 1e7)
          return fail("\"time\" takes the game and the unscaled clock, two numbers of 0 or more");
        rec.clocks = std::make_pair(game, unscaled);
        // Frames are stamped on the unscaled clock, so after "time 3 12.5" the first one must
        // start at 12.5.
        start = unscaled;
        sawTime = true;
      } else {
        if (w.size() != 3) return fail("\"flag\" takes a flag's name and its value");
        const auto value = flagValue(w[2]);
        if (!value || !nlohmann::json::accept(*value)) return fail("\"flag " + w[1] + "\": its value is not a value");
        if (rec.flags.size() >= 256) return fail("more than 256 \"flag\" lines");
        rec.flags.emplace_back(w[1], *value);
      }
      continue;
    }
    HeadLine* head = nullptr;
    for (HeadLine& h : heads)
      if (w[0] == h.key && (!h.newer || rec.format >= 2)) head = &h;
    if (head) {
      if (!frameLines.empty() || lastEventLine) return fail("\"" + w[0] + "\" belongs in the head, before the first frame");
      if (w.size() != 2) return fail("\"" + w[0] + "\" takes one value, found " + std::to_string(w.size() - 1));
      if (head->seen) return fail("a second \"" + w[0] + "\" line");
      head->seen = true;
      long long n = 0;
      if (w[0] == "seed") {
        if (!wholeNumber(w[1], n) || n < 0) return fail("the seed must be a whole number of 0 or more, found \"" + w[1] + "\"");
        rec.seed = static_cast<std::uint64_t>(n);
      } else if (w[0] == "scene") {
        rec.scene = w[1];
        rec.sceneLine = lineNo;
      } else if (w[0] == "clock") {
        if (!wholeNumber(w[1], n)) return fail("the clock must be a whole number of seconds, found \"" + w[1] + "\"");
        rec.clock = n;
      } else if (w[0] == "version") {
        rec.version = w[1];
      } else if (w[0] == "data") {
        rec.data = w[1];
      } else {
        rec.player = w[1];
      }
      continue;
    }
    if (const char* lacking = missing()) return fail(std::string("the head lacks its \"") + lacking + "\" line");
    if (w[0] == "end" && rec.format >= 2) {
      long long n = 0;
      if (w.size() != 3 || !wholeNumber(w[1], n) || n < 0) return fail("\"end\" takes the frame count and the hash");
      if (static_cast<std::uint64_t>(n) != frameCount)
        return fail("the end line counts " + w[1] + " frames, the recording holds " + std::to_string(frameCount));
      if (w[2] != hashText(hashMore(kHashStart, text.substr(0, lineStart))))
        return fail("the recording was changed after it was written (its hash does not match)");
      ended = true;
      continue;
    }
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
      if (++frameCount > kMostFrames) return fail("more than " + std::to_string(kMostFrames) + " frames");
      frameLines.push_back({lineNo, dt, 1});
      start += dt;
      continue;
    }
    if (w.size() >= 2 && w[1] == "frames" && rec.format >= 2) {
      double dt = 0;
      long long n = 0;
      if (w.size() != 4 || !wholeNumber(w[2], n) || n < 1 || !realNumber(w[3], dt) || dt <= 0 || dt > kLongestFrame)
        return fail("\"frames\" takes a count of 1 or more and the frames' length in seconds, a number above 0 and at most 1");
      // Subtracted on the right so that a huge n cannot overflow a sum; frameCount never exceeds
      // kMostFrames here, so the difference does not wrap.
      if (static_cast<std::uint64_t>(n) > kMostFrames - frameCount)
        return fail("more than " + std::to_string(kMostFrames) + " frames");
      frameCount += static_cast<std::uint64_t>(n);
      frameLines.push_back({lineNo, dt, static_cast<std::uint64_t>(n)});
      // The frames' starts as the engine adds them up, one frame at a time.
      for (long long i = 0; i < n; ++i) start += dt;
      continue;
    }
    lastEventLine = lineNo;
    events.pop_back();
    events += line;
    events += '\n';
  }
  if (!rec.format) return fail(notOurs);
  if (const char* lacking = missing()) return fail(std::string("the head lacks its \"") + lacking + "\" line");
  if (lastEventLine && (frameLines.empty() || frameLines.back().line < lastEventLine)) {
    lineNo = lastEventLine;
    return fail("an event after the last frame, which no frame would feed");
  }
  auto script = kip::InputScript::parse(events, file, error);
  if (!script) return std::nullopt;
  std::size_t next = 0;
  const auto& all = script->events();
  rec.frames.reserve(frameCount);
  // Deals the events out by line: a frame line gets those between the one before it and itself. In
  // a run only the first frame can have events: "frames 3" below a press gives one frame with the
  // press and two empty ones.
  for (const FrameLine& fl : frameLines) {
    RecordedFrame f;
    f.dt = fl.dt;
    while (next < all.size() && all[next].line < fl.line) f.events.push_back(all[next++]);
    rec.frames.push_back(std::move(f));
    for (std::uint64_t i = 1; i < fl.count; ++i) rec.frames.push_back(RecordedFrame{fl.dt, {}});
  }
  // False for a format 2 recording without an end line too, which is still accepted.
  rec.sealed = ended;
  return rec;
}

// Checks the hash alone, without parsing: nothing when the last line is no end line, otherwise
// whether it fits the text above it.
std::optional<bool> Recording::sealMatches(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  const std::size_t lineStart = start == std::string::npos ? 0 : start + 1;
  const std::string last = text.substr(lineStart, end - lineStart);
  if (last.rfind("end ", 0) != 0) return std::nullopt;
  const std::size_t space = last.rfind(' ');
  return last.substr(space + 1) == hashText(hashMore(kHashStart, text.substr(0, lineStart)));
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
  // On failure file_size returns the largest value and sets ec, hence the !ec: that case is left
  // to the opening below.
  if (std::filesystem::file_size(path, ec) > kLargestRecording && !ec) return tooLarge();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = kip::oneLine(path) + ": cannot read the recording";
    return std::nullopt;
  }
  // Read in pieces against the limit too: the file may grow while it is read.
  std::string text;
  char chunk[1 << 16];
  // The last, short read fails but still has bytes in gcount, which must be kept: 100000 bytes
  // come as 65536 and then 34464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestRecording) return tooLarge();
  }
  // Reaching the end sets eofbit and failbit, which is normal here; badbit is what marks a read
  // error.
  if (in.bad()) {
    error = kip::oneLine(path) + ": cannot read the recording";
    return std::nullopt;
  }
  return parse(text, path, error);
}

}  // namespace app
