// The headless loop: every frame lasts --dt, so the run's length and the screenshot fall on
// known frames, and the same scene, seed and input give the same trace byte for byte.
#include <cmath>
#include <memory>

#include "app/RunLoops.h"
#include "platform/core/DrawList.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"

namespace app {

long long headlessFrames(const Options& options) {
  const double dt = options.dt;
  if (options.frames) return *options.frames;
  if (options.seconds) return static_cast<long long>(std::ceil(*options.seconds / dt - 1e-9));
  return static_cast<long long>(std::ceil(10.0 / dt - 1e-9));
}

long long headlessShotFrame(const Options& options) {
  return options.at ? static_cast<long long>(std::ceil(*options.at / options.dt - 1e-9)) : -1;
}

int runHeadless(Session& s) {
  const Options& options = s.options;
  const double dt = options.dt;
  const long long frameLimit = headlessFrames(options);
  const long long shotFrame = headlessShotFrame(options);

  std::unique_ptr<kip::Renderer> offscreen;
  kip::DrawList drawList;
  std::string error;
  bool quit = false;
  for (long long frame = 0; frame < frameLimit && !quit; ++frame) {
    feedScript(s);
    feedAutoplayAndRecord(s, dt);  // autoplay, recording
    if (std::string failed = s.engine.step(dt); !failed.empty()) return fail(failed);
    quit = s.engine.quitRequested();
    if (options.at && frame == shotFrame) {
      s.engine.buildDrawList(drawList);
      if (!offscreen) offscreen = kip::makeOffscreenRenderer(s.sprites, 1920, 1080, &error);
      if (!offscreen) return fail("cannot render the screenshot: " + error);
      offscreen->draw(drawList, s.engine.background());
      if (!offscreen->saveScreenshot(*options.screenshot, &error)) return fail(error);
      s.shotTaken = true;
    }
  }
  return 0;
}

}  // namespace app
