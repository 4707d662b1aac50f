// The window's events as the engine's input (see SdlInput.h).
#include "app/SdlInput.h"

#include <SDL.h>

#include <cctype>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"

namespace app {

namespace {

std::string keyName(SDL_Keycode key) {
  if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) return "Escape";
  std::string name = SDL_GetKeyName(key);
  if (name.size() == 1) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

}  // namespace

void feedSdlEvents(kip::Engine& engine, kip::Window& window) {
  SDL_Event ev;
  kip::Input& in = engine.input();
  const kip::Renderer& r = window.renderer();
  int w = 0, h = 0;
  SDL_GetWindowSize(window.sdlWindow(), &w, &h);
  while (SDL_PollEvent(&ev)) {
    if (!window.handleEvent(ev)) continue;
    switch (ev.type) {
      case SDL_QUIT: engine.quit(); break;
      case SDL_MOUSEMOTION: in.movePointer(r.windowToLogical(ev.motion.x, ev.motion.y)); break;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT) in.pressPrimary(r.windowToLogical(ev.button.x, ev.button.y));
        else if (ev.button.button == SDL_BUTTON_RIGHT) in.pressSecondary();
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT) in.releasePrimary(r.windowToLogical(ev.button.x, ev.button.y));
        else if (ev.button.button == SDL_BUTTON_RIGHT) in.releaseSecondary();
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const kip::Vec2 p = r.windowToLogical(static_cast<int>(ev.tfinger.x * static_cast<float>(w)),
                                              static_cast<int>(ev.tfinger.y * static_cast<float>(h)));
        if (ev.type == SDL_FINGERDOWN) in.touchBegin(p, 1);
        else if (ev.type == SDL_FINGERMOTION) in.touchMove(p);
        else in.touchEnd(p);
        break;
      }
      case SDL_KEYDOWN:
        if (!ev.key.repeat) in.keyDown(keyName(ev.key.keysym.sym));
        break;
      case SDL_KEYUP: in.keyUp(keyName(ev.key.keysym.sym)); break;
      // Away from the game: the stage pauses itself; a hidden game is also silent.
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) in.setFocused(false);
        else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) in.setFocused(true);
        else if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) {
          in.setFocused(false);
          if (auto audio = engine.audio()) audio->pauseAll();
        } else if (ev.window.event == SDL_WINDOWEVENT_RESTORED) {
          if (auto audio = engine.audio()) audio->resumeAll();
        }
#ifdef __EMSCRIPTEN__
        // A page in another tab or on a locked phone is hidden, not minimised.
        else if (ev.window.event == SDL_WINDOWEVENT_HIDDEN) {
          in.setFocused(false);
          if (auto audio = engine.audio()) audio->pauseAll();
        } else if (ev.window.event == SDL_WINDOWEVENT_SHOWN) {
          if (auto audio = engine.audio()) audio->resumeAll();
        }
#endif
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        in.setFocused(false);
        if (auto audio = engine.audio()) audio->pauseAll();
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        in.setFocused(true);
        if (auto audio = engine.audio()) audio->resumeAll();
        break;
      default: break;
    }
  }
}

}  // namespace app
