// The web page's loop: the browser calls one frame at each of its own frames (requestAnimationFrame),
// and the frame is the window loop's own (windowFrame). The page (platform/web/shell.html) is told
// when the first frame is up and when the game ends, and keeps the stored files in the browser.
// What the page saw between two frames (a leaving, the back button: platform/web/pre.js) goes
// into SDL's queue as the window events and the key a phone would give.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <string>

#include "app/RunLoops.h"
#include "platform/core/DrawList.h"
#include "platform/engine/Engine.h"
#include "platform/render/Window.h"

namespace app {

namespace {

struct WebLoop {
  Session& session;
  kip::Window& window;
  kip::DrawList drawList;
  double lastMs = 0;
  long long frame = 0;
  std::string scene;  // the scene the page was last told of
};

void push(SDL_Event event) {
  if (SDL_PushEvent(&event) < 0) SDL_ClearError();  // a full queue: the event is lost, as SDL's own
}

void pushWindowEvent(const kip::Window& window, Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window.sdlWindow());
  e.window.event = what;
  push(e);
}

void pushKey(const kip::Window& window, Uint32 type, SDL_Keycode key) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = SDL_GetWindowID(window.sdlWindow());
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  push(e);
}

// The page's news since the last frame, as events for this one.
void takePageEvents(WebLoop& loop) {
  // Left and, since this frame runs in sight, back: the loss and the regain (SdlInput gives
  // each a frame of its own). A frame the browser runs out of sight leaves them waiting.
  const int away = EM_ASM_INT({
    if (document.visibilityState !== 'visible') return 0;
    var n = Module.kipAway | 0;
    Module.kipAway = 0;
    return n;
  });
  if (away > 0) {
    pushWindowEvent(loop.window, SDL_WINDOWEVENT_FOCUS_LOST);
    pushWindowEvent(loop.window, SDL_WINDOWEVENT_FOCUS_GAINED);
  }
  const int backs = EM_ASM_INT({
    var n = Module.kipBackPresses | 0;
    Module.kipBackPresses = 0;
    return n;
  });
  for (int i = 0; i < backs; ++i) {
    pushKey(loop.window, SDL_KEYDOWN, SDLK_AC_BACK);
    pushKey(loop.window, SDL_KEYUP, SDLK_AC_BACK);
  }
}

// The page keeps the back button's entry only in a stage: it is told each scene as it starts.
void tellScene(WebLoop& loop) {
  const std::string& scene = loop.session.engine.sceneName();
  if (scene == loop.scene) return;
  loop.scene = scene;
  EM_ASM({ if (Module.kipSceneShown) Module.kipSceneShown(UTF8ToString($0)); }, scene.c_str());
}

void stop(const std::string& message) {
  emscripten_cancel_main_loop();
  EM_ASM({ if (Module.kipStopped) Module.kipStopped(UTF8ToString($0)); }, message.c_str());
}

void webFrame(void* arg) {
  WebLoop& loop = *static_cast<WebLoop*>(arg);
  const double nowMs = emscripten_get_now();
  // As in the window: a frame lasts as long as it took, capped so that coming back to a page
  // the browser held still for a while does not tunnel bodies.
  double dt = std::min(0.1, (nowMs - loop.lastMs) / 1000.0);
  if (loop.frame == 0 || dt <= 0) dt = 1.0 / 60.0;
  loop.lastMs = nowMs;
  // The sounds are made and the device opened between the first frame and the second.
  if (loop.frame == 1 && loop.session.firstFrameShown) loop.session.firstFrameShown();
  takePageEvents(loop);
  if (std::string failed = windowFrame(loop.session, loop.window, dt, loop.drawList); !failed.empty()) {
    fail(failed);
    stop(failed);
    return;
  }
  if (loop.frame++ == 0) EM_ASM({ if (Module.kipFirstFrame) Module.kipFirstFrame(); });
  tellScene(loop);
  if (loop.session.engine.quitRequested()) stop("");
}

}  // namespace

int runWeb(Session& session, kip::Window& window) {
  // Lives as long as the page: the frames run after this call has been unwound by the browser.
  auto* loop = new WebLoop{session, window, {}, 0, 0, {}};
  // 0: the browser's own frame rate; true: nothing after this line runs, the page goes on.
  emscripten_set_main_loop_arg(webFrame, loop, 0, true);
  return 0;
}

}  // namespace app
