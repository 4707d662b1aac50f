// The web page's loop: the browser calls one frame at each of its own frames (requestAnimationFrame),
// and the frame is the window loop's own (windowFrame). The page (platform/web/shell.html) is told
// when the first frame is up and when the game ends, and keeps the stored files in the browser.
#include <emscripten.h>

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
  FixedSteps clock{};
};

void stop(const std::string& message) {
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
  // The sounds are made and the device opened between the first frame and the second.
  if (loop.frame == 1 && loop.session.firstFrameShown) loop.session.firstFrameShown();
  if (std::string failed = windowFrame(loop.session, loop.window, steps, loop.drawList); !failed.empty()) {
    fail(failed);
    stop(failed);
    return;
  }
  if (loop.frame++ == 0) EM_ASM({ if (Module.kipFirstFrame) Module.kipFirstFrame(); });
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
