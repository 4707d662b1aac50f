// The window's events as the engine's input (see SdlInput.h).
#include "app/SdlInput.h"

#include <cctype>
#include <cstddef>
#include <string>

#include "platform/core/Screen.h"
#include "platform/engine/Engine.h"
#include "platform/render/Window.h"

namespace app {

namespace {

std::string keyName(SDL_Keycode key) {
  if (key == SDLK_ESCAPE) return "Escape";
  // A phone's back button (also the browser's, on the web page) is a press of its own.
  if (key == SDLK_AC_BACK) return "Back";
  std::string name = SDL_GetKeyName(key);
  if (name.size() == 1) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

// A pointer position in logical pixels, y down (as SDL reports it under a logical size), to y up.
kip::Vec2 pointerToLogical(int x, int y) {
  return {static_cast<float>(x), static_cast<float>(kip::kLogicalHeight) - static_cast<float>(y)};
}

// A touch position, normalised over the logical view, to logical pixels, y up.
kip::Vec2 touchToLogical(float x, float y) {
  return {x * static_cast<float>(kip::kLogicalWidth), (1.0f - y) * static_cast<float>(kip::kLogicalHeight)};
}

}  // namespace

void SdlInput::feed(kip::Engine& engine, kip::Window& window) {
  // Behind what the last frame held over, in the order they happened.
  for (SDL_Event ev; SDL_PollEvent(&ev);) pending_.push_back(ev);
  kip::Input& in = engine.input();
  std::size_t taken = 0;
  while (taken < pending_.size()) {
    const SDL_Event& ev = pending_[taken++];
    const bool pressedBefore = in.primaryPressed();
    const bool focusedBefore = in.focused();
    if (window.handleEvent(ev) && apply(ev, in, engine.audio())) engine.quit();
    // Leaving and coming back often arrive together: a hidden page runs no frames, so its
    // focus loss and regain are both waiting on the first frame back. The loss must be seen by
    // a frame of its own (the stage pauses on it), so the regain waits for the next one.
    if (focusedBefore && !in.focused()) break;
    // The game reads a press where the pointer stands at the end of its frame. A quick flick
    // (down, across and up between two frames) would leave it no drag at all, so what came
    // after the press waits for the next frame: the press is seen where it was made, the
    // release a frame later where it was let go.
    if (!pressedBefore && in.primaryPressed()) break;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
}

Uint32 SdlInput::typedKeyEvent() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

bool SdlInput::apply(const SDL_Event& ev, kip::Input& in, kip::Audio* audio) {
  if (ev.type == typedKeyEvent() && ev.type != static_cast<Uint32>(-1)) {
    const std::string name = keyName(static_cast<SDL_Keycode>(ev.user.code));
    if (ev.user.data1) in.keyDown(name);
    else in.keyUp(name);
    return false;
  }
  switch (ev.type) {
    case SDL_QUIT: return true;
    case SDL_MOUSEMOTION: in.movePointer(pointerToLogical(ev.motion.x, ev.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.button == SDL_BUTTON_LEFT) in.pressPrimary(pointerToLogical(ev.button.x, ev.button.y));
      else if (ev.button.button == SDL_BUTTON_RIGHT) in.pressSecondary();
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT) in.releasePrimary(pointerToLogical(ev.button.x, ev.button.y));
      else if (ev.button.button == SDL_BUTTON_RIGHT) in.releaseSecondary();
      break;
    // Away from the game: the stage pauses itself; a hidden game is also silent.
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        in.setFocused(false);
        // A finger that was down when the window lost the focus may never be reported lifted.
        if (primary_) {
          in.touchCancel();
          primary_.reset();
          lastTaps_ = 0;
        }
      } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        in.setFocused(true);
      } else if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) {
        in.setFocused(false);
        if (audio) audio->pauseAll();
      } else if (ev.window.event == SDL_WINDOWEVENT_RESTORED) {
        if (audio) audio->resumeAll();
      }
#ifdef __EMSCRIPTEN__
      // A page in another tab or on a locked phone is hidden, not minimised: silent meanwhile.
      // The leaving itself comes from the page as a loss of focus (app/WebRun.cpp): SDL's web
      // code also reports the canvas hidden once as it starts, which is no leaving.
      else if (ev.window.event == SDL_WINDOWEVENT_HIDDEN) {
        if (audio) audio->pauseAll();
      } else if (ev.window.event == SDL_WINDOWEVENT_SHOWN) {
        if (audio) audio->resumeAll();
      }
#endif
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      in.setFocused(false);
      if (audio) audio->pauseAll();
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      in.setFocused(true);
      if (audio) audio->resumeAll();
      break;
    case SDL_FINGERDOWN: {
      if (primary_) break;  // a second finger while the first is down
      primary_ = Finger{ev.tfinger.touchId, ev.tfinger.fingerId};
      const kip::Vec2 p = touchToLogical(ev.tfinger.x, ev.tfinger.y);
      const bool follows = lastTaps_ > 0 && ev.tfinger.timestamp - lastLiftMs_ <= kTapIntervalMs &&
                           (p - lastTapAt_).length() <= kTapDistance;
      lastTaps_ = follows ? lastTaps_ + 1 : 1;
      lastTapAt_ = p;
      lastDownMs_ = ev.tfinger.timestamp;
      in.touchBegin(p, lastTaps_);
      break;
    }
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (!primary_ || primary_->device != ev.tfinger.touchId || primary_->id != ev.tfinger.fingerId) break;
      const kip::Vec2 p = touchToLogical(ev.tfinger.x, ev.tfinger.y);
      if (ev.type == SDL_FINGERMOTION) {
        in.touchMove(p);
        // A finger that wanders off is a drag, and the next touch starts counting again.
        if ((p - lastTapAt_).length() > kTapDistance) lastTaps_ = 0;
      } else {
        in.touchEnd(p);
        primary_.reset();
        lastLiftMs_ = ev.tfinger.timestamp;
        // A long press is no tap either.
        if (lastLiftMs_ - lastDownMs_ > kTapIntervalMs) lastTaps_ = 0;
      }
      break;
    }
    case SDL_KEYDOWN:
      in.setKeyboardKnown(true);
      if (!ev.key.repeat) in.keyDown(keyName(ev.key.keysym.sym));
      break;
    case SDL_KEYUP: in.keyUp(keyName(ev.key.keysym.sym)); break;
    default: break;
  }
  return false;
}

}  // namespace app
