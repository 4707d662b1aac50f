// The runner: checks everything a run reads, sets up the engine and its services, hands over to
// the headless or the windowed loop (RunLoops.h), and writes the dump at the end.
#include "app/Runner.h"

#include "app/RunLoops.h"
#include "app/Recording.h"
#include "app/ScriptedInput.h"

#include <SDL.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "game/Game.h"
#include "game/autoplay/Autoplay.h"
#include "game/services/LeaderboardView.h"
#include "game/services/Leaderboard_Google.h"
#include "game/tools/StageCheck.h"
#include "platform/adverts/AdvertClient.h"
#ifdef KIP_ONLINE_BOARD
#include "platform/boardclient/HttpGameServices.h"
#endif
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameFlags.h"
#include "platform/engine/Trace.h"
#include "platform/input/InputScript.h"
#include "platform/prefs/Preferences.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/Window.h"
#include "platform/services/GameServicesProvider.h"

namespace app {

namespace {

// The scene a plain start opens.
constexpr const char* kFirstScene = "Splash";
constexpr const char* kFirstStage = "Stage1";

std::filesystem::path findAssets() {
#ifdef __EMSCRIPTEN__
  return "/assets";  // where the page's packed files are (scripts/web)
#endif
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

// A headless run must give the same trace on every machine and every day: its answers come in
// lockstep with the frames, new scores are dated from a fixed instant on, and the player who has
// not chosen a name is "Player", not whoever runs the tests.
constexpr std::int64_t kHeadlessEpoch = 1767225600;  // 2026-01-01 00:00 UTC

// The provider the build names, or with --board the one on the online leaderboard service. Its
// outbox out of reach (a read-only data folder, a locked file), the run goes on with the local
// boards, its views marked offline: `offline` says so. A recorded or replayed game is held to the
// headless rules too: its answers in lockstep and its dates from the recorded instant (`epoch`),
// so that the replay cannot tell it is one.
std::unique_ptr<kip::GameServices> makeServices(const Options& options, const kip::Engine& engine, std::int64_t epoch,
                                                bool& offline,
                                                std::string& error) {
  kip::GameServicesSettings settings;
  settings.provider = KIP_GAME_SERVICES;
  settings.local.dataDir = options.data ? std::filesystem::path(*options.data) : kip::Preferences::defaultDataDir();
  if (options.headless || options.record || options.replay) {
    settings.local.timing = kip::AnswerTiming::Lockstep;
    settings.local.clock = [&engine, epoch] { return epoch + static_cast<std::int64_t>(engine.unscaledTime()); };
    settings.local.defaultName = "Player";
    settings.local.utcDates = true;
  }
  offline = false;
  if (options.board) {
#ifndef KIP_ONLINE_BOARD
    error = "--board: this build has no online leaderboard client";
    return nullptr;
#else
    try {
      return std::make_unique<kip::HttpGameServices>(
          kip::HttpGameServicesOptions{*options.board, leaderboard_world_ranking, settings.local});
    } catch (const std::invalid_argument& e) {
      error = std::string("--board: ") + e.what();
      return nullptr;
    } catch (const std::runtime_error& e) {
      std::cerr << "kip: --board: " << e.what() << "; the scores stay on this machine\n";
      offline = true;
      settings.provider = "local";
    }
#endif
  }
  return kip::makeGameServices(settings, error);
}

}  // namespace

int fail(const std::string& what) {
  std::cerr << "kip: " << what << '\n';
  return 2;
}

void feedScript(Session& session) {
  if (session.script)
    for (const auto& e : session.script->take(session.engine.unscaledTime())) {
      // The scene verbs act on the scene, not on the input: the recording is told of them here.
      if (session.recorder && (e.verb == "click" || e.verb == "warp" || e.verb == "call")) session.recorder->note(e);
      applyInputEvent(session.engine, e);
    }
}

void feedAutoplayAndRecord(Session& session, double frameDt) {
  if (session.autoplay) session.autoplay->feed(session.engine);
  if (session.recorder) session.recorder->frame(session.engine.unscaledTime(), frameDt);
}

namespace {

// What a run holds while it runs, destroyed in the reverse order of these members. A web page's
// frames run after the call that set the run up has returned (WebRun.cpp): there the parts live
// on the heap for as long as the page.
struct RunParts {
  explicit RunParts(const Options& given) : options(given) {}
  Options options;
  std::optional<kip::InputScript> script;
  Output traceOut, dumpOut, logOut;
  std::optional<kip::Engine> engine;
  std::optional<kip::Preferences> prefs;
  std::optional<kip::LocalAdvertClient> adverts;
  std::unique_ptr<kip::GameServices> services;
  kip::SoundBank sounds;
  std::unique_ptr<kip::Audio> audio;
  kip::SpriteLibrary sprites;
  std::unique_ptr<kip::Window> window;
  std::optional<Session> session;
  std::unique_ptr<Recorder> recorder;
  std::optional<game::Autoplay> autoplay;
};

int runChecked(const Options& given) {
#ifdef __EMSCRIPTEN__
  RunParts& parts = *new RunParts(given);
#else
  RunParts parts(given);
#endif
  const Options& options = parts.options;
  std::string error;

  // Everything the run reads is checked before the first frame.
  std::optional<Recording> recording;  // --replay
  if (options.replay) {
    recording = Recording::load(*options.replay, error);
    if (!recording) return fail(error);
  }
  std::optional<kip::InputScript>& script = parts.script;
  if (options.input) {
    script = kip::InputScript::load(*options.input, error);
    if (!script) return fail(error);
  }
  Output &traceOut = parts.traceOut, &dumpOut = parts.dumpOut, &logOut = parts.logOut;
  if (options.trace && !traceOut.open(*options.trace, error)) return fail(error);
  if (options.log && !logOut.open(*options.log, error)) return fail(error);

  const std::filesystem::path assets = findAssets();
  kip::Engine& engine = parts.engine.emplace(game::components(), assets);
  game::registerFlags(engine.flags());
  if (options.checkStage) return game::runStageCheck(engine.data(), *options.checkStage, std::cout, std::cerr);
  engine.trace().setStream(traceOut.stream());
  // The debug log goes into the trace and to --log when either is asked for, and nowhere else:
  // the path follower writes a line every physics step, which would flood a player's terminal.
  if (engine.trace().enabled() || logOut.stream()) {
    engine.log().setSink([&engine, &logOut](const std::string& line) {
      if (engine.trace().enabled()) engine.trace().event("log", {{"text", line}});
      if (std::ostream* out = logOut.stream()) *out << line << '\n';
    });
  }

  const std::uint64_t seed = recording      ? recording->seed
                             : options.seed   ? *options.seed
                             : options.headless
                                 ? 1
                                 : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  engine.random().reseed(seed);

  kip::Preferences& prefs = parts.prefs.emplace(
      kip::Preferences::open(options.data ? std::filesystem::path(*options.data) : kip::Preferences::defaultDataDir()));
  prefs.setWriteObserver([&engine](const std::string& key, std::int64_t value) {
    engine.trace().event("pref", {{"key", key}, {"value", value}});
  });
  engine.setPreferences(&prefs);

  kip::LocalAdvertClient& adverts = parts.adverts.emplace(engine, game::kAdvertCardTemplate);
  engine.setAdverts(&adverts);

  // Game services: the provider the build names (or --board's), its boards beside the preferences.
  bool offline = false;
  const std::int64_t epoch =
      recording ? recording->clock
      : options.headless
          ? kHeadlessEpoch
          : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::unique_ptr<kip::GameServices>& services = parts.services = makeServices(options, engine, epoch, offline, error);
  if (!services) return fail(error);
  services->setPresenter([&engine, offline](const kip::LeaderboardPage& page) {
    if (!offline) return LeaderboardView::present(engine, page);
    kip::LeaderboardPage local = page;
    local.offline = true;
    LeaderboardView::present(engine, local);
  });
  engine.setGameServices(services.get());

  // The sounds' lengths now; their samples only for a device, made on the audio's own thread
  // once the first frame is shown, and the device opened there after them.
  kip::SoundBank& sounds = parts.sounds;
  if (!sounds.load(assets / "sounds" / "sounds.json", &error, kip::Synthesis::Later)) return fail(error);
  std::unique_ptr<kip::Audio>& audio = parts.audio;
  std::function<void()> openAudioDevice;
  if (!options.headless) {
    // A recorded game hears its sounds end on the game's clock, as its headless replay will.
    auto device = kip::startMixerAudio(
        sounds, [](const std::string& why) { std::cerr << "kip: no sound: " << why << '\n'; },
        options.record || options.replay);
    openAudioDevice = [device = device.get()] { device->openDevice(); };
    audio = std::move(device);
  } else {
    audio = kip::makeHeadlessAudio(sounds);
  }
  engine.setAudio(audio.get());

  kip::SpriteLibrary& sprites = parts.sprites;
  const bool needSprites = !options.headless || options.screenshot;
  if (needSprites && !sprites.loadDirectory(assets / "sprites", &error)) return fail(error);

  std::unique_ptr<kip::Window>& window = parts.window;
  if (!options.headless) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches are fed as touches (and the primary button)
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    window = kip::Window::open("Kip", sprites, &error);
    if (!window) return fail("cannot open a window: " + error + " (try --headless)");
    // Web addresses go to the system's handler through SDL, never through a shell.
    engine.setUrlOpener([](const std::string& url) {
      if (SDL_OpenURL(url.c_str()) != 0) std::cerr << "kip: cannot open " << url << ": " << SDL_GetError() << '\n';
    });
  }

  // The autoplay plays stages, not menus: without --scene it starts at the first stage.
  const std::string firstScene = recording          ? recording->scene
                                 : options.scene    ? *options.scene
                                 : options.autoplay ? std::string(kFirstStage)
                                                    : std::string(kFirstScene);
  if (!engine.loadSceneNow(firstScene, error)) return fail(error);

  Session& session = parts.session.emplace(Session{options, engine, script, sprites, false, openAudioDevice});
  // Autoplay and recording (app/Recording.h, game/autoplay).
  std::unique_ptr<Recorder>& recorder = parts.recorder;
  if (options.record) {
    recorder = Recorder::open(*options.record, seed, firstScene, epoch, error);
    if (!recorder) return fail(error);
    recorder->listenTo(engine);
    session.recorder = recorder.get();
  }
  std::optional<game::Autoplay>& autoplay = parts.autoplay;
  if (options.autoplay) {
    autoplay.emplace(seed);
    autoplay->start();
    session.autoplay = &*autoplay;
  }
#ifdef __EMSCRIPTEN__
  if (window) return runWeb(session, *window);
#endif
  const int status = recording ? runReplay(session, *recording, window.get())
                     : window  ? runWindowed(session, *window)
                               : runHeadless(session);
  if (recorder && !recorder->good()) return fail(*options.record + ": the recording could not be written whole");
  if (status != 0) return status;

  if (options.dump) {
    if (!dumpOut.open(*options.dump, error)) return fail(error);
    *dumpOut.stream() << engine.dump().dump(2) << '\n';
  }
  if (options.screenshot && !session.shotTaken)
    return fail("--at " + std::to_string(*options.at) + " is past the end of the run");
  return 0;
}

}  // namespace

int run(const Options& options) {
  // Whatever the checks before could not foresee still ends the run with one line and status 2,
  // never with an abort.
  try {
    return runChecked(options);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("stopped by an unexpected error");
  }
}

}  // namespace app
