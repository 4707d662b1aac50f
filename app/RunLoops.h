#pragma once
// The two frame loops of the runner, headless and windowed, over a set-up session. Both drive
// the engine through its one frame entry, Engine::step.
#include <functional>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/SdlInput.h"
#include "platform/core/DrawList.h"
#include "platform/input/InputScript.h"

namespace kip {
class Engine;
class SpriteLibrary;
class Window;
}  // namespace kip

namespace game {
class Autoplay;
}

namespace app {

class Recorder;
struct Recording;

struct Session {
  const Options& options;
  kip::Engine& engine;
  std::optional<kip::InputScript>& script;
  const kip::SpriteLibrary& sprites;
  bool shotTaken = false;  // the --screenshot was written
  // Called once the first frame is on screen, before the second begins (the audio device opens
  // then, so that nothing it takes delays the window's first frame).
  std::function<void()> firstFrameShown;
  // --autoplay, --record (app/Recording.h): present when asked for.
  game::Autoplay* autoplay = nullptr;
  Recorder* recorder = nullptr;
  // The window's events, with what a touch remembers from one frame to the next.
  SdlInput windowInput{};
};

// Each returns 0, or 2 after writing one line on standard error (fail).
int runHeadless(Session& session);
// The frames a headless run of these options lasts (unless the game quits first), and the one
// its --at falls on (-1 without --at).
long long headlessFrames(const Options& options);
long long headlessShotFrame(const Options& options);
int runWindowed(Session& session, kip::Window& window);
// Plays a recording back frame for frame; the window, when there is one, only shows it.
int runReplay(Session& session, const Recording& recording, kip::Window* window);
// The web page's loop (WebRun.cpp): the browser calls each frame; it never returns.
int runWeb(Session& session, kip::Window& window);

// A window's clock. Real frames last what they take, and a game stepped by them would play a
// little differently on every screen and every run: a recording would need every frame's length
// (a long game's recording grows large) and the physics would see uneven steps. So the game steps
// in fixed frames of kStep, as many as the real time banked holds, as game loops do: the same
// play on a 60, 75 or 144 Hz screen, and a recording of one frame line per run of frames.
class FixedSteps {
 public:
  static constexpr double kStep = 1.0 / 60.0;
  // A stall (a dragged window, a page the browser held still) costs at most this much game time.
  static constexpr int kMostSteps = 6;
  // The whole steps the time since the last call holds (the first call: one). A frame a little
  // short of a step still takes it, and the next one gives the time back, so that a screen at
  // kStep's own rate steps once every frame in spite of its timer's jitter.
  int take(double elapsed) {
    if (first_) {
      first_ = false;
      return 1;
    }
    banked_ += elapsed > 0 ? elapsed : 0;
    int steps = static_cast<int>((banked_ + 0.25 * kStep) / kStep);
    if (steps > kMostSteps) {
      steps = kMostSteps;
      banked_ = kMostSteps * kStep;
    }
    banked_ -= steps * kStep;
    return steps;
  }

 private:
  double banked_ = 0;
  bool first_ = true;
};

// One real frame of a window, for both window loops: `steps` fixed steps of the game, each fed
// the window's events and the script's, then the picture drawn and presented (also for 0 steps).
// Returns a step's failure, or "".
std::string windowFrame(Session& session, kip::Window& window, int steps, kip::DrawList& drawList);

// The script's events due by the engine's unscaled time, fed for the coming frame.
void feedScript(Session& session);
// The autoplay's input, then the frame written to the recording: call last before Engine::step.
void feedAutoplayAndRecord(Session& session, double frameDt);
// Writes "kip: what" on standard error; returns the exit status 2.
int fail(const std::string& what);

}  // namespace app
