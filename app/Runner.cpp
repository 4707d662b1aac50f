#include "app/Runner.h"

#include "app/ScriptedInput.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>

#include "game/Game.h"
#include "game/tools/StageCheck.h"
#include "platform/adverts/AdvertClient.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputScript.h"
#include "platform/prefs/Preferences.h"
#include "platform/render/DrawItem.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/View.h"
#include "platform/render/Window.h"

namespace app {

namespace {

// The scene a plain start opens.
constexpr const char* kFirstScene = "Stage1";

std::filesystem::path findAssets() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  for (const fs::path& candidate : {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets"})
    if (fs::exists(candidate / "scenes", ec)) return candidate;
  return fs::path(KIP_SOURCE_DIR) / "assets";
}

// An output stream for a path, or standard output for "-".
class Output {
 public:
  bool open(const std::string& path, std::string& error) {
    if (path == "-") {
      stream_ = &std::cout;
      return true;
    }
    file_ = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*file_) {
      error = path + ": cannot write";
      return false;
    }
    stream_ = file_.get();
    return true;
  }
  std::ostream* stream() const { return stream_; }

 private:
  std::unique_ptr<std::ofstream> file_;
  std::ostream* stream_ = nullptr;
};

std::string keyName(SDL_Keycode key) {
  if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) return "Escape";
  std::string name = SDL_GetKeyName(key);
  if (name.size() == 1) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

}  // namespace

int run(const Options& options) {
  std::string error;
  auto fail = [](const std::string& what) {
    std::cerr << "kip: " << what << '\n';
    return 2;
  };

  // Everything the run reads is checked before the first frame.
  std::optional<kip::InputScript> script;
  if (options.input) {
    script = kip::InputScript::load(*options.input, error);
    if (!script) return fail(error);
  }
  Output traceOut, dumpOut;
  if (options.trace && !traceOut.open(*options.trace, error)) return fail(error);

  const std::filesystem::path assets = findAssets();
  kip::Engine engine(game::components(), assets);
  game::registerFlags(engine.flags());
  if (options.checkStage) return game::runStageCheck(engine.data(), *options.checkStage, std::cout, std::cerr);
  engine.trace().setStream(traceOut.stream());
  engine.log().setSink([&engine, &options](const std::string& line) {
    if (engine.trace().enabled()) engine.trace().event("log", {{"text", line}});
    else if (!options.headless) std::cerr << line << '\n';
  });

  const std::uint64_t seed = options.seed ? *options.seed
                             : options.headless
                                 ? 1
                                 : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  engine.random().reseed(seed);

  kip::Preferences prefs =
      kip::Preferences::open(options.data ? std::filesystem::path(*options.data) : kip::Preferences::defaultDataDir());
  prefs.setWriteObserver([&engine](const std::string& key, std::int64_t value) {
    engine.trace().event("pref", {{"key", key}, {"value", value}});
  });
  engine.setPreferences(&prefs);

  kip::LocalAdvertClient adverts(engine);
  engine.setAdverts(&adverts);

  kip::SoundBank sounds;
  if (!sounds.load(assets / "sounds" / "sounds.json", &error)) return fail(error);
  std::unique_ptr<kip::Audio> audio;
  if (!options.headless) {
    audio = kip::makeMixerAudio(sounds, &error);
    if (!audio) std::cerr << "kip: no sound: " << error << '\n';
  }
  if (!audio) audio = kip::makeHeadlessAudio(sounds);
  engine.setAudio(audio.get());

  kip::SpriteLibrary sprites;
  const bool needSprites = !options.headless || options.screenshot;
  if (needSprites && !sprites.loadDirectory(assets / "sprites", &error)) return fail(error);

  std::unique_ptr<kip::Window> window;
  if (!options.headless) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches are fed as touches (and the primary button) below
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    window = kip::Window::open("Kip", sprites, &error);
    if (!window) return fail("cannot open a window: " + error + " (try --headless)");
  }
  std::unique_ptr<kip::Renderer> offscreen;

  if (!engine.loadSceneNow(options.scene.value_or(kFirstScene), error)) return fail(error);

  const double dt = options.dt;
  // Headless frames all last dt, so the run's length and the screenshot fall on known frames.
  // A window's frames last what they take: there the clock decides.
  long long frameLimit = -1;
  std::optional<double> secondsLimit;
  if (options.frames) frameLimit = *options.frames;
  else if (options.seconds && options.headless) frameLimit = static_cast<long long>(std::ceil(*options.seconds / dt - 1e-9));
  else if (options.seconds) secondsLimit = *options.seconds;
  else if (options.headless) frameLimit = static_cast<long long>(std::ceil(10.0 / dt - 1e-9));
  const long long shotFrame =
      options.at && options.headless ? static_cast<long long>(std::ceil(*options.at / dt - 1e-9)) : -1;
  bool shotTaken = false;

  std::vector<kip::DrawItem> drawList;
  auto last = std::chrono::steady_clock::now();
  bool quit = false;
  try {
    for (long long frame = 0; (frameLimit < 0 || frame < frameLimit) && !quit; ++frame) {
      if (secondsLimit && engine.unscaledTime() >= *secondsLimit - 1e-9) break;
      double frameDt = dt;
      engine.input().beginFrame();
      if (window) {
        // A real frame lasts as long as it took, capped so a stall does not tunnel bodies.
        const auto now = std::chrono::steady_clock::now();
        frameDt = std::min(0.1, std::chrono::duration<double>(now - last).count());
        if (frame == 0 || frameDt <= 0) frameDt = 1.0 / 60.0;
        last = now;
        SDL_Event ev;
        kip::Input& in = engine.input();
        const kip::Renderer& r = window->renderer();
        int w = 0, h = 0;
        SDL_GetWindowSize(window->sdlWindow(), &w, &h);
        while (SDL_PollEvent(&ev)) {
          if (!window->handleEvent(ev)) continue;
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
            default: break;
          }
        }
      }
      if (script)
        for (const auto& e : script->take(engine.unscaledTime())) applyInputEvent(engine, e);

      engine.runFrame(frameDt);
      engine.traceFlags();
      quit = engine.quitRequested();

      // The frame that starts at or after --at.
      const bool shoot = !shotTaken && options.at &&
                         (options.headless ? frame == shotFrame : engine.unscaledTime() - frameDt >= *options.at - 1e-9);
      shotTaken = shotTaken || shoot;
      if (window || shoot) engine.buildDrawList(drawList);
      if (window) {
        window->renderer().draw(drawList, engine.background());
        window->renderer().present();
        if (shoot && !window->renderer().saveScreenshot(*options.screenshot, &error)) return fail(error);
        // Keep to the frame rate the game asked for.
        const int fps = std::max(1, engine.targetFrameRate());
        const auto spent = std::chrono::steady_clock::now() - last;
        const auto budget = std::chrono::duration<double>(1.0 / fps);
        if (spent < budget)
          SDL_Delay(static_cast<Uint32>(std::chrono::duration<double, std::milli>(budget - spent).count()));
      } else if (shoot) {
        if (!offscreen) offscreen = kip::makeOffscreenRenderer(sprites, 1920, 1080, &error);
        if (!offscreen) return fail("cannot render the screenshot: " + error);
        offscreen->draw(drawList, engine.background());
        if (!offscreen->saveScreenshot(*options.screenshot, &error)) return fail(error);
      }
    }
  } catch (const kip::SceneLoadError& e) {
    return fail(e.message);
  }

  if (options.dump) {
    if (!dumpOut.open(*options.dump, error)) return fail(error);
    *dumpOut.stream() << engine.dump().dump(2) << '\n';
  }
  if (options.screenshot && !shotTaken)
    return fail("--at " + std::to_string(*options.at) + " is past the end of the run");
  return 0;
}

}  // namespace app
