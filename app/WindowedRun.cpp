// The windowed loop: a frame lasts as long as it took (capped), input comes from the window,
// every frame is drawn and presented, and the loop keeps to the frame rate the game asked for.
#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "app/RunLoops.h"
#include "app/SdlInput.h"
#include "platform/core/DrawList.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"

namespace app {

std::string windowFrame(Session& s, kip::Window& window, double dt, kip::DrawList& drawList) {
  s.windowInput.feed(s.engine, window);
  feedScript(s);
  feedAutoplayAndRecord(s, dt);  // autoplay, recording
  if (std::string failed = s.engine.step(dt); !failed.empty()) return failed;
  s.engine.buildDrawList(drawList);
  window.renderer().draw(drawList, s.engine.background());
  window.renderer().present();
  return {};
}

int runWindowed(Session& s, kip::Window& window) {
  const Options& options = s.options;
  // A window's frames last what they take: there the clock decides the run's length.
  long long frameLimit = -1;
  std::optional<double> secondsLimit;
  if (options.frames) frameLimit = *options.frames;
  else if (options.seconds) secondsLimit = *options.seconds;

  kip::DrawList drawList;
  std::string error;
  auto last = std::chrono::steady_clock::now();
  bool quit = false;
  for (long long frame = 0; (frameLimit < 0 || frame < frameLimit) && !quit; ++frame) {
    if (secondsLimit && s.engine.unscaledTime() >= *secondsLimit - 1e-9) break;
    if (frame == 1 && s.firstFrameShown) s.firstFrameShown();
    // A real frame lasts as long as it took, capped so a stall does not tunnel bodies.
    const auto now = std::chrono::steady_clock::now();
    double frameDt = std::min(0.1, std::chrono::duration<double>(now - last).count());
    if (frame == 0 || frameDt <= 0) frameDt = 1.0 / 60.0;
    last = now;
    if (std::string failed = windowFrame(s, window, frameDt, drawList); !failed.empty()) return fail(failed);
    quit = s.engine.quitRequested();

    // The frame that starts at or after --at.
    const bool shoot = !s.shotTaken && options.at && s.engine.unscaledTime() - frameDt >= *options.at - 1e-9;
    if (shoot) {
      if (!window.renderer().saveScreenshot(*options.screenshot, &error)) return fail(error);
      s.shotTaken = true;
    }
    // Keep to the frame rate the game asked for.
    const int fps = std::max(1, s.engine.targetFrameRate());
    const auto spent = std::chrono::steady_clock::now() - last;
    const auto budget = std::chrono::duration<double>(1.0 / fps);
    if (spent < budget)
      SDL_Delay(static_cast<Uint32>(std::chrono::duration<double, std::milli>(budget - spent).count()));
  }
  return 0;
}

}  // namespace app
