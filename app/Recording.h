#pragma once
// Recorded games: `kip --record FILE` writes down everything a run needs to be played again
// exactly, and `kip --replay FILE` plays it back, windowed or headless, frame for frame.
//
// The file is text, close to an input script: a short head, then one line per input event and
// one line per frame, in the order they happened.
//
//   # anything after a '#' is a comment
//   recording 2                       the format
//   version 0.1.0                     the game that made it (its rules)
//   data 5f0c2a9e13b4d871             a hash of the scene and template files it ran with
//   player 7d41...                    the online player it was made for, "-" for nobody
//   seed 8141                         the seed of the random numbers
//   scene Splash                      the scene the run started in
//   clock 1767225600                  the date (s since 1970 UTC) the run's scores are dated from
//   random 1 2 3 4                    (a game begun later in a run) the random numbers' state,
//   time 8.25 8.25                    the game and unscaled clocks and
//   flag AppManager.lfeCnt 0          each game flag, as they stood as its first scene was built
//   0 frame 0.016666666666666666      a frame: its start (unscaled s) and its length
//   0.016666666666666666 press 960 500
//   0.016666666666666666 frames 240 0.016666666666666666   240 frames of that length, no events
//   4.0166666666666666 frame 0.017
//   end 242 3b1f0e55a2c9d417          the frame count and a hash of every byte before this line
//
// Event lines are input-script lines (TIME VERB ARGS); each feeds the frame whose line follows
// it, and its TIME is that frame's start. Numbers are written so that they read back to the same
// bits, which is what makes the replay exact. The end line is written when the run ends: a
// recording without one was cut short, one whose hash is wrong was changed after it was written.
// Format 1 (no version, data, player, frames or end lines) is still read.
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/InputScript.h"
#include "platform/random/Random.h"

namespace kip {
class Engine;
}

namespace app {

struct RecordedFrame {
  double dt = 0;
  std::vector<kip::InputEvent> events;
};

// The largest recording read. A frame line and a pointer move each frame come to under 100 bytes,
// so ten minutes of play take at most some 4 MB and an hour some 20 MB (an autoplayed hour, 11 MB);
// a file far beyond is no recording.
inline constexpr std::size_t kLargestRecording = std::size_t{64} << 20;

// What a recording's head says.
struct RecordingHead {
  std::uint64_t seed = 0;
  std::string scene;
  std::int64_t clock = 0;
  std::string version;  // empty in format 1
  std::string data;     // the data hash (dataHash), empty in format 1
  std::string player;   // "-" for nobody, empty in format 1
  // A game that began after the run's start: the moment it began, so that a replay starts there.
  // The random numbers' state, the game and unscaled clocks, and the game flags (name, value as
  // JSON) as they stood just before its first scene was built.
  std::optional<kip::Random::State> random;
  std::optional<std::pair<double, double>> clocks;
  std::vector<std::pair<std::string, std::string>> flags;
};

struct Recording {
  int format = 0;
  std::uint64_t seed = 0;
  std::string scene;
  int sceneLine = 0;  // where the file names it, for the message when it cannot be used
  std::int64_t clock = 0;
  std::string version, data, player;  // as in RecordingHead; empty in format 1
  std::optional<kip::Random::State> random;  // as in RecordingHead
  std::optional<std::pair<double, double>> clocks;
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<RecordedFrame> frames;
  // Whether its end line was there and matched: a whole recording, unchanged since it was written.
  bool sealed = false;

  // No recording may hold more frames than this (over 4 hours at 60 frames a second): beyond
  // it, a file is refused rather than expanded into memory.
  static constexpr std::size_t kMostFrames = 1'000'000;

  // Reads a recording; on a fault, nothing and `error` = "FILE:LINE: what is wrong".
  static std::optional<Recording> load(const std::string& path, std::string& error);
  static std::optional<Recording> parse(const std::string& text, const std::string& file, std::string& error);
  // Whether the text's last line is an end line whose hash matches what comes before it; nothing
  // when it has no end line. A reader of outside recordings asks this first: an edit that breaks
  // the text is still an edit.
  static std::optional<bool> sealMatches(const std::string& text);
};

// Writes a recording as the run goes. Every event fed to the engine's input reaches it through
// the input's observer; the script's scene verbs (click, warp, call) are told to it directly.
class Recorder {
 public:
  // Opens FILE for writing and writes the head; nothing and `error` when it cannot.
  static std::unique_ptr<Recorder> open(const std::string& path, const RecordingHead& head, std::string& error);
  // One that only keeps the recording in memory (for snapshot): a game played online sends its
  // recording with each score it posts.
  static std::unique_ptr<Recorder> inMemory(const RecordingHead& head);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();

  void listenTo(kip::Engine& engine);
  void note(const kip::InputEvent& event);
  // The frame about to run: writes its events, then its line (frames of one length with no
  // events between them go on one line, written when the run of them ends).
  void frame(double start, double dt);
  // Writes the end line; the destructor does it when nobody has.
  void finish();
  // Starts the recording again, with this head: a game played online sends the recording of that
  // game alone, from the moment it began.
  void restart(const RecordingHead& head);
  // An in-memory recording's data hash and player, what it recorded kept (and the rest of its
  // head, also one a restart gave it): a page learns them only after its first frames. Does
  // nothing to a recording written to a file, whose head is on the disk already.
  void amendHead(const std::string& data, const std::string& player);
  // The whole recording as it would read if the run ended now: every frame so far (the one
  // running included) and its end line.
  std::string snapshot() const;
  // False once a write failed (a full disk); the run goes on, the recording is cut short.
  bool good() const { return !toFile_ || static_cast<bool>(out_); }

 private:
  Recorder() = default;
  void write(const std::string& text);
  void flushRun();
  static std::string head(const std::string& path, const RecordingHead& head);
  std::string runLine() const;
  std::ofstream out_;
  std::string text_;  // everything written, for snapshot
  std::size_t headSize_ = 0;  // the head's part of text_
  RecordingHead head_;        // what the head says
  std::vector<kip::InputEvent> pending_;
  std::uint64_t sum_ = 0;
  std::uint64_t frames_ = 0;
  // Frames not written yet: how many, the first's start, their length.
  std::uint64_t runCount_ = 0;
  double runStart_ = 0, runDt_ = 0;
  bool finished_ = false;
  bool toFile_ = false;
  kip::Engine* engine_ = nullptr;
};

// A number as the shortest text that reads back to the same double.
std::string exactNumber(double value);

// The recording's hash of its text: FNV-1a over 64 bits, as 16 hex digits. `state` carries it
// from one piece of text to the next (start with kHashStart).
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
std::uint64_t hashMore(std::uint64_t state, const std::string& text);
std::string hashText(std::uint64_t state);

}  // namespace app
