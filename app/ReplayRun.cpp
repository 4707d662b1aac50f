// The replay loop: each recorded frame gets its recorded events and lasts its recorded length,
// so the engine runs exactly the frames of the recorded game. A window only shows the replay (at
// the recorded pace) and can be closed; what its mouse and keys do is not fed to the game.
#include <SDL.h>

#include <chrono>
#include <memory>

#include "app/Recording.h"
#include "app/RunLoops.h"
#include "app/ScriptedInput.h"
#include "platform/core/DrawList.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"

namespace app {

int runReplay(Session& s, const Recording& recording, kip::Window* window) {
  const Options& options = s.options;
  std::unique_ptr<kip::Renderer> offscreen;
  kip::DrawList drawList;
  std::string error;
  for (const RecordedFrame& frame : recording.frames) {
    const auto began = std::chrono::steady_clock::now();
    if (window) {
      SDL_Event ev;
      bool closed = false;
      while (SDL_PollEvent(&ev))
        if (window->handleEvent(ev) && ev.type == SDL_QUIT) closed = true;
      if (closed) break;
    }
    const double start = s.engine.unscaledTime();
    for (const kip::InputEvent& e : frame.events) applyInputEvent(s.engine, e);
    if (std::string failed = s.engine.step(frame.dt); !failed.empty()) return fail(failed);

    // The frame that starts at or after --at, as in the other loops.
    const bool shoot = !s.shotTaken && options.at && start >= *options.at - 1e-9;
    if (window || shoot) s.engine.buildDrawList(drawList);
    kip::Renderer* target = window ? &window->renderer() : nullptr;
    if (window) {
      target->draw(drawList, s.engine.background());
      target->present();
    } else if (shoot) {
      if (!offscreen) offscreen = kip::makeOffscreenRenderer(s.sprites, 1920, 1080, &error);
      if (!offscreen) return fail("cannot render the screenshot: " + error);
      target = offscreen.get();
      target->draw(drawList, s.engine.background());
    }
    if (shoot) {
      if (!target->saveScreenshot(*options.screenshot, &error)) return fail(error);
      s.shotTaken = true;
    }
    if (s.engine.quitRequested()) break;
    if (window) {
      const auto budget = std::chrono::duration<double>(frame.dt);
      const auto spent = std::chrono::steady_clock::now() - began;
      if (spent < budget)
        SDL_Delay(static_cast<Uint32>(std::chrono::duration<double, std::milli>(budget - spent).count()));
    }
  }
  return 0;
}

}  // namespace app
