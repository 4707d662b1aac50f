#pragma once
// The two frame loops of the runner, headless and windowed, over a set-up session. Both drive
// the engine through its one frame entry, Engine::step.
#include <functional>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "platform/input/InputScript.h"

namespace kip {
class Engine;
class SpriteLibrary;
class Window;
}  // namespace kip

namespace app {

struct Session {
  const Options& options;
  kip::Engine& engine;
  std::optional<kip::InputScript>& script;
  const kip::SpriteLibrary& sprites;
  bool shotTaken = false;  // the --screenshot was written
  // Called once the first frame is on screen, before the second begins (the audio device opens
  // then, so that nothing it takes delays the window's first frame).
  std::function<void()> firstFrameShown;
};

// Each returns 0, or 2 after writing one line on standard error (fail).
int runHeadless(Session& session);
int runWindowed(Session& session, kip::Window& window);

// The script's events due by the engine's unscaled time, fed for the coming frame.
void feedScript(Session& session);
// Writes "kip: what" on standard error; returns the exit status 2.
int fail(const std::string& what);

}  // namespace app
