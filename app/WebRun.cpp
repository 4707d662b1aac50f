// The web page's loop: the browser calls one frame at each of its own frames (requestAnimationFrame),
// and the frame is the window loop's own (windowFrame). The page (platform/web/shell.html) is told
// when the first frame is up and when the game ends, and keeps the stored files in the browser.
// What the page saw between two frames (a leaving, the back button: platform/web/pre.js) goes
// into SDL's queue as the window events and the key a phone would give.
#include <SDL.h>
#include <emscripten.h>

// EM_ASM's JavaScript names its arguments $0, $1, ...: no identifiers of ours.
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/RunLoops.h"
#include "game/flow/AttrctMde.h"
#include "game/services/PlyrName.h"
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
  FixedSteps clock{};
  std::string scene;  // the scene the page was last told of
  bool stopped = false;  // the page was last told the game's time stands still (paused, asked)
  bool naming = false;  // the page's name field is open
  std::string keys;     // keys the page's name field typed, one given to the game a frame
  bool ended = false;   // the game stopped (failed or quit): no more frames
  bool restDone = false;  // the work that waited for the first frame and the program's rest is done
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

// A name being typed on a phone: the page lays a real text field over the game's (so the
// phone's own keyboard opens) and types what it accepts as the keys a keyboard would give, one a
// frame, so that the game's own rules for names apply (PlyrName); they are no sign of a keyboard.
// A frame that runs no step of the game (the browser's frames come faster than its steps) takes
// no key: the key would wait for the next step beside that frame's own, and of two keys in one
// step the game reads one.
void followNameField(WebLoop& loop, int steps) {
  kip::Engine& engine = loop.session.engine;
  if (PlyrName::nmeEdtng != loop.naming) {
    loop.naming = PlyrName::nmeEdtng;
    kip::Object* field = loop.naming ? engine.findByName("NameField") : nullptr;
    const kip::ImagePart* look = field ? field->image() : nullptr;
    if (field && look) {
      const kip::Vec3 at = field->position();
      // The name as the game has it now, without its cursor.
      std::string name;
      if (kip::Object* shown = engine.findByName("NameText"); shown && shown->text()) name = shown->text()->text;
      if (!name.empty() && name.back() == '_') name.pop_back();
      EM_ASM({ if (Module.kipNameField) Module.kipNameField(true, $0, $1, $2, $3, UTF8ToString($4)); }, at.x, at.y,
             look->size.x, look->size.y, name.c_str());
    } else {
      EM_ASM({ if (Module.kipNameField) Module.kipNameField(false); });
      loop.keys.clear();
    }
  }
  if (!loop.naming) return;
  // A pointer is a 32-bit number on the web.
  char* typed = reinterpret_cast<char*>(static_cast<std::uintptr_t>(EM_ASM_INT({
    var keys = Module.kipNameKeys || "";
    Module.kipNameKeys = "";
    if (!keys) return 0;
    var size = lengthBytesUTF8(keys) + 1;
    var at = _malloc(size);
    stringToUTF8(keys, at, size);
    return at;
  })));
  if (typed) {
    loop.keys += typed;
    std::free(typed);
  }
  if (loop.keys.empty() || steps == 0) return;
  // One letter, digit or space; "\b" takes one back, "\n" keeps the name, "\x1b" drops it.
  const char c = loop.keys.front();
  loop.keys.erase(loop.keys.begin());
  const SDL_Keycode key = c == '\b' ? SDLK_BACKSPACE : c == '\n' ? SDLK_RETURN : c == 0x1b ? SDLK_ESCAPE
                          : c == ' ' ? SDLK_SPACE : static_cast<SDL_Keycode>(std::tolower(static_cast<unsigned char>(c)));
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = SdlInput::typedKeyEvent();
    e.user.code = key;
    e.user.data1 = down ? &loop : nullptr;
    push(e);
  }
}

// The page keeps the back button's entry only in a stage: it is told each scene as it starts.
// It keeps the screen lit only while a stage runs: it is told when the game's time stops (the
// pause dialog, the leave question) and starts again. A stage the title's attract mode plays by
// itself counts as the title: nobody is playing it, so the screen may dim and back leaves.
void tellScene(WebLoop& loop) {
  const bool stopped = loop.session.engine.timeScale() == 0;
  if (stopped != loop.stopped) {
    loop.stopped = stopped;
    EM_ASM({ if (Module.kipTimeStopped) Module.kipTimeStopped($0 !== 0); }, stopped ? 1 : 0);
  }
  const std::string& scene = loop.session.engine.sceneName();
  if (scene == loop.scene) return;
  loop.scene = scene;
  EM_ASM({ if (Module.kipSceneShown) Module.kipSceneShown(UTF8ToString($0), $1 !== 0); }, scene.c_str(),
         AttrctMde::onAttrct ? 1 : 0);
}

void stop(WebLoop& loop, const std::string& message) {
  loop.ended = true;
  emscripten_cancel_main_loop();
  EM_ASM({ if (Module.kipStopped) Module.kipStopped(UTF8ToString($0)); }, message.c_str());
}

void webFrame(void* arg) {
  WebLoop& loop = *static_cast<WebLoop*>(arg);
  const double nowMs = emscripten_get_now();
  // As in the window: fixed steps out of the time gone by (FixedSteps), so that a page the
  // browser held still for a while costs a few steps, not a tunnelled body.
  const int steps = loop.clock.take((nowMs - loop.lastMs) / 1000.0);
  loop.lastMs = nowMs;
  // The sounds are made and the device opened after the first frame, once the rest of the
  // program is in (platform/web/pre.js): until then, each part is made as it is first needed.
  if (loop.frame >= 1 && !loop.restDone && EM_ASM_INT({ return Module.kipRestIn() ? 1 : 0; })) {
    loop.restDone = true;
    if (loop.session.firstFrameShown) loop.session.firstFrameShown();
  }
  takePageEvents(loop);
  followNameField(loop, steps);
  if (std::string failed = windowFrame(loop.session, loop.window, steps, loop.drawList); !failed.empty()) {
    fail(failed);
    stop(loop, failed);
    return;
  }
  if (loop.frame++ == 0) EM_ASM({ if (Module.kipFirstFrame) Module.kipFirstFrame(); });
  tellScene(loop);
  if (loop.session.engine.quitRequested()) stop(loop, "");
}

}  // namespace

int runWeb(Session& session, kip::Window& window) {
  // Lives as long as the page: the frames run after this call has been unwound by the browser.
  auto* loop = new WebLoop{session, window, {}, 0, 0, {}, {}, false, false, {}, false, false};
  // The first frame at once, while the page is set up to draw, rather than at the browser's next
  // frame: the player sees the game that much sooner. The rest come at the browser's frames.
  webFrame(loop);
  if (loop->ended) return 0;
  // 0: the browser's own frame rate; true: nothing after this line runs, the page goes on.
  emscripten_set_main_loop_arg(webFrame, loop, 0, true);
  return 0;
}

}  // namespace app
