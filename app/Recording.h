#pragma once
// Recorded games: `kip --record FILE` writes down everything a run needs to be played again
// exactly, and `kip --replay FILE` plays it back, windowed or headless, frame for frame.
//
// The file is text, close to an input script: a short head, then one line per input event and
// one line per frame, in the order they happened.
//
//   # anything after a '#' is a comment
//   recording 1                       the format
//   seed 8141                         the seed of the random numbers
//   scene Splash                      the scene the run started in
//   clock 1767225600                  the date (s since 1970 UTC) the run's scores are dated from
//   0 frame 0.016666666666666666      a frame: its start (unscaled s) and its length
//   0.016666666666666666 press 960 500
//   0.016666666666666666 frame 0.017
//
// Event lines are input-script lines (TIME VERB ARGS); each feeds the frame whose line follows
// it, and its TIME is that frame's start. Numbers are written so that they read back to the same
// bits, which is what makes the replay exact.
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/InputScript.h"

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

struct Recording {
  std::uint64_t seed = 0;
  std::string scene;
  int sceneLine = 0;  // where the file names it, for the message when it cannot be used
  std::int64_t clock = 0;
  std::vector<RecordedFrame> frames;

  // Reads a recording; on a fault, nothing and `error` = "FILE:LINE: what is wrong".
  static std::optional<Recording> load(const std::string& path, std::string& error);
  static std::optional<Recording> parse(const std::string& text, const std::string& file, std::string& error);
};

// Writes a recording as the run goes. Every event fed to the engine's input reaches it through
// the input's observer; the script's scene verbs (click, warp, call) are told to it directly.
class Recorder {
 public:
  // Opens FILE for writing and writes the head; nothing and `error` when it cannot.
  static std::unique_ptr<Recorder> open(const std::string& path, std::uint64_t seed, const std::string& scene,
                                        std::int64_t clock, std::string& error);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();

  void listenTo(kip::Engine& engine);
  void note(const kip::InputEvent& event);
  // The frame about to run: writes its events, then its line.
  void frame(double start, double dt);
  // False once a write failed (a full disk); the run goes on, the recording is cut short.
  bool good() const { return static_cast<bool>(out_); }
  // Writes out what is still buffered: false when the recording did not reach the file whole.
  bool finish();

 private:
  Recorder() = default;
  std::ofstream out_;
  std::vector<kip::InputEvent> pending_;
  kip::Engine* engine_ = nullptr;
};

// A number as the shortest text that reads back to the same double.
std::string exactNumber(double value);

}  // namespace app
