// The runner: checks everything a run reads, sets up the engine and its services, hands over to
// the headless or the windowed loop (RunLoops.h), and writes the dump at the end.
#include "app/Runner.h"

#include "app/RunLoops.h"
#include "app/ScriptedInput.h"

#include <SDL.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>

#include "game/Game.h"
#include "game/services/LeaderboardView.h"
#include "game/services/Leaderboard_Google.h"
#include "game/tools/StageCheck.h"
#include "platform/adverts/AdvertClient.h"
#include "platform/boardclient/HttpGameServices.h"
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

// A headless run must give the same trace on every machine and every day: its answers come in
// lockstep with the frames, new scores are dated from a fixed instant on, and the player who has
// not chosen a name is "Player", not whoever runs the tests.
constexpr std::int64_t kHeadlessEpoch = 1767225600;  // 2026-01-01 00:00 UTC

// The provider the build names, or with --board the one on the online leaderboard service. Its
// outbox out of reach (a read-only data folder, a locked file), the run goes on with the local
// boards, its views marked offline: `offline` says so.
std::unique_ptr<kip::GameServices> makeServices(const Options& options, const kip::Engine& engine, bool& offline,
                                                std::string& error) {
  kip::GameServicesSettings settings;
  settings.provider = KIP_GAME_SERVICES;
  settings.local.dataDir = options.data ? std::filesystem::path(*options.data) : kip::Preferences::defaultDataDir();
  if (options.headless) {
    settings.local.timing = kip::AnswerTiming::Lockstep;
    settings.local.clock = [&engine] { return kHeadlessEpoch + static_cast<std::int64_t>(engine.unscaledTime()); };
    settings.local.defaultName = "Player";
    settings.local.utcDates = true;
  }
  offline = false;
  if (options.board) {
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
    for (const auto& e : session.script->take(session.engine.unscaledTime())) applyInputEvent(session.engine, e);
}

namespace {

int runChecked(const Options& options) {
  std::string error;

  // Everything the run reads is checked before the first frame.
  std::optional<kip::InputScript> script;
  if (options.input) {
    script = kip::InputScript::load(*options.input, error);
    if (!script) return fail(error);
  }
  Output traceOut, dumpOut, logOut;
  if (options.trace && !traceOut.open(*options.trace, error)) return fail(error);
  if (options.log && !logOut.open(*options.log, error)) return fail(error);

  const std::filesystem::path assets = findAssets();
  kip::Engine engine(game::components(), assets);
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

  kip::LocalAdvertClient adverts(engine, game::kAdvertCardTemplate);
  engine.setAdverts(&adverts);

  // Game services: the provider the build names (or --board's), its boards beside the preferences.
  bool offline = false;
  std::unique_ptr<kip::GameServices> services = makeServices(options, engine, offline, error);
  if (!services) return fail(error);
  services->setPresenter([&engine, offline](const kip::LeaderboardPage& page) {
    if (!offline) return LeaderboardView::present(engine, page);
    kip::LeaderboardPage local = page;
    local.offline = true;
    LeaderboardView::present(engine, local);
  });
  engine.setGameServices(services.get());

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
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches are fed as touches (and the primary button)
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    window = kip::Window::open("Kip", sprites, &error);
    if (!window) return fail("cannot open a window: " + error + " (try --headless)");
    // Web addresses go to the system's handler through SDL, never through a shell.
    engine.setUrlOpener([](const std::string& url) {
      if (SDL_OpenURL(url.c_str()) != 0) std::cerr << "kip: cannot open " << url << ": " << SDL_GetError() << '\n';
    });
  }

  if (!engine.loadSceneNow(options.scene.value_or(kFirstScene), error)) return fail(error);

  Session session{options, engine, script, sprites};
  if (const int status = window ? runWindowed(session, *window) : runHeadless(session); status != 0) return status;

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
