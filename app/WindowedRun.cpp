// The windowed loop: the game steps in fixed frames out of the real time gone by (FixedSteps),
// input comes from the window, every real frame is drawn and presented, and the loop keeps to
// the frame rate the game asked for.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/RunLoops.h"
#include "app/SdlInput.h"
#include "platform/core/DrawList.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"

namespace app {

std::string windowFrame(Session& s, kip::Window& window, int steps, kip::DrawList& drawList) {
  for (int i = 0; i < steps && !s.engine.quitRequested(); ++i) {
    s.windowInput.feed(s.engine, window);
    feedScript(s);
    feedAutoplayAndRecord(s, FixedSteps::kStep);  // autoplay, recording
    if (std::string failed = s.engine.step(FixedSteps::kStep); !failed.empty()) return failed;
  }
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
  FixedSteps clock;
  auto last = std::chrono::steady_clock::now();
  bool quit = false;
  for (long long frame = 0, shown = 0; (frameLimit < 0 || frame < frameLimit) && !quit; ++shown) {
    if (secondsLimit && s.engine.unscaledTime() >= *secondsLimit - 1e-9) break;
    if (shown == 1 && s.firstFrameShown) s.firstFrameShown();
    const auto now = std::chrono::steady_clock::now();
    int steps = clock.take(std::chrono::duration<double>(now - last).count());
    last = now;
    if (frameLimit >= 0) steps = static_cast<int>(std::min<long long>(steps, frameLimit - frame));
    if (secondsLimit)  // no step past the run's length
      steps = std::min(steps, static_cast<int>(std::ceil((*secondsLimit - s.engine.unscaledTime()) / FixedSteps::kStep - 1e-9)));
    if (std::string failed = windowFrame(s, window, steps, drawList); !failed.empty()) return fail(failed);
    frame += steps;
    quit = s.engine.quitRequested();

    // The first picture of a frame that starts at or after --at.
    const bool shoot = !s.shotTaken && steps > 0 && options.at &&
                       s.engine.unscaledTime() - FixedSteps::kStep >= *options.at - 1e-9;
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
