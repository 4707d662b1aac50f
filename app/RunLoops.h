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

// One frame of a window, for both window loops: the window's events and the script's, the
// engine's step of dt, then the picture drawn and presented. Returns the step's failure, or "".
std::string windowFrame(Session& session, kip::Window& window, double dt, kip::DrawList& drawList);

// The script's events due by the engine's unscaled time, fed for the coming frame.
void feedScript(Session& session);
// The autoplay's input, then the frame written to the recording: call last before Engine::step.
void feedAutoplayAndRecord(Session& session, double frameDt);
// Writes "kip: what" on standard error; returns the exit status 2.
int fail(const std::string& what);

}  // namespace app
