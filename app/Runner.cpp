// The runner: checks everything a run reads, sets up the engine and its services, hands over to
// the headless or the windowed loop (RunLoops.h), and writes the dump at the end.
#include "app/Runner.h"

#include "app/RunLoops.h"
#include "app/DataHash.h"
#include "app/Recording.h"
#include "app/ScriptedInput.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "game/Game.h"
#include "game/autoplay/Autoplay.h"
#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "game/services/LeaderboardView.h"
#include "game/services/Leaderboard_Google.h"
#include "game/tools/StageCheck.h"
#include "platform/adverts/AdvertClient.h"
#ifdef KIP_ONLINE_BOARD
#include "platform/boardclient/HttpGameServices.h"
#endif
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/core/OneLine.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameFlags.h"
#include "platform/engine/Trace.h"
#include "platform/haptics/Haptics.h"
#include "platform/input/InputScript.h"
#include "platform/prefs/Preferences.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/Window.h"
#include "platform/services/GameServicesProvider.h"
#include "platform/services/LaterGameServices.h"

namespace app {

namespace {

// The scene a plain start opens.
constexpr const char* kFirstScene = "Splash";
constexpr const char* kFirstStage = "Stage1";

std::filesystem::path findAssets() {
  namespace fs = std::filesystem;
  std::error_code ec;
#ifdef __EMSCRIPTEN__
  // Where the page's packed files are (scripts/web); the Node.js runner has the machine's own.
  if (fs::exists("/assets/scenes", ec)) return "/assets";
#endif
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  for (const fs::path& candidate : {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets"})
    if (fs::exists(candidate / "scenes", ec)) return candidate;
  return fs::path(KIP_SOURCE_DIR) / "assets";
}

// Whether all that went to standard output reached it: std::cout writes through C's stdout, whose
// buffer is only written, and found full or closed, when it is flushed.
bool standardOutputWritten() {
  std::cout.flush();
  return std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// An output stream for a path, or standard output for "-".
class Output {
 public:
  bool open(const std::string& path, std::string& error) {
    path_ = path;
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
  // Flushes what was written; false, with `error` set, when it did not all reach the file.
  bool finish(const std::string& flag, std::string& error) {
    if (!stream_) return true;
    stream_->flush();
    if (file_) file_->close();
    // Standard output's own buffer lies under std::cout; only C's stdio hears that it failed.
    const bool outputOk = file_ || standardOutputWritten();
    if (stream_->good() && outputOk && (!file_ || !file_->fail())) return true;
    error = flag + " " + path_ + ": could not be written whole (is the disk full?)";
    return false;
  }

 private:
  std::unique_ptr<std::ofstream> file_;
  std::ostream* stream_ = nullptr;
  std::string path_;
};

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path ca = fs::weakly_canonical(a, ec);
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// Whether `path` can be written, found out without changing it: an existing file is opened to
// append nothing, a new one is made and taken away again.
bool writable(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return false;
  const bool existed = fs::exists(path, ec);
  const bool opened = static_cast<bool>(std::ofstream(path, std::ios::binary | std::ios::app));
  if (opened && !existed) fs::remove(path, ec);
  return opened;
}

// The files the options name, checked before anything is read or written: an output that is an
// input or another output would overwrite the script being played or mix two outputs into one
// invalid file, and an output that cannot be written should not cost a whole run to find out.
std::string checkFiles(const Options& o) {
  struct Named {
    const char* flag;
    std::string path;
    bool output;
  };
  std::vector<Named> files;
  if (o.input) files.push_back({"--input", *o.input, false});
  if (o.replay) files.push_back({"--replay", *o.replay, false});
  if (o.record) files.push_back({"--record", *o.record, true});
  if (o.checkStage) files.push_back({"--check-stage", *o.checkStage, false});
  if (o.log && *o.log != "-") files.push_back({"--log", *o.log, true});
  if (o.trace && *o.trace != "-") files.push_back({"--trace", *o.trace, true});
  if (o.dump && *o.dump != "-") files.push_back({"--dump", *o.dump, true});
  if (o.screenshot) files.push_back({"--screenshot", *o.screenshot, true});
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j)
      if ((files[i].output || files[j].output) && sameFile(files[i].path, files[j].path))
        return std::string(files[i].flag) + " and " + files[j].flag + " name the same file \"" + files[j].path + "\"";
  for (const Named& f : files)
    if (f.output && !writable(f.path)) return std::string(f.flag) + " " + f.path + ": cannot write";
  // A data folder that is a file (or lies under one) is a mistake in the command line, told as
  // one; a folder that only cannot be written leaves the game running on memory-only stores.
  if (o.data) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path p = fs::path(*o.data); !p.empty(); p = p.parent_path()) {
      const fs::file_type type = fs::status(p, ec).type();
      if (type == fs::file_type::not_found) {
        if (p == p.parent_path()) break;
        continue;
      }
      if (type != fs::file_type::directory && type != fs::file_type::none && type != fs::file_type::unknown)
        return "--data " + *o.data + ": not a folder" + (p == fs::path(*o.data) ? "" : " (" + p.string() + " is not one)");
      break;
    }
  }
  return {};
}

// A screenshot whose --at the run never reaches, found out before anything is written: after the
// run, the trace and the dump would have been overwritten for nothing. Only the runs whose
// length is known beforehand can tell (headless runs and replays, and windows with --seconds).
std::string checkShotTime(const Options& o, const Recording* recording) {
  if (!o.at) return {};
  const std::string tooLate = "--at " + exactNumber(*o.at) + " is past the end of the run";
  if (recording) {
    // The shot is of the first frame that starts at or after --at.
    double lastStart = 0, start = 0;
    for (const RecordedFrame& f : recording->frames) {
      lastStart = start;
      start += f.dt;
    }
    if (recording->frames.empty() || *o.at > lastStart + 1e-9) return tooLate + " (the recording's last frame starts at " + exactNumber(lastStart) + " s)";
    return {};
  }
  if (o.headless) {
    if (headlessShotFrame(o) >= headlessFrames(o)) return tooLate;
    return {};
  }
  if (o.seconds && *o.at >= *o.seconds - 1e-9) return tooLate;
  return {};
}

// Standard error silenced for as long as it lives. The sound libraries under SDL (ALSA, JACK,
// PulseAudio) each print their own lines while they look for a device that is not there; the
// player needs one line, which the runner writes.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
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
  std::cerr << "kip: " << kip::oneLine(what) << '\n';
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
  bool offline = false;  // the services' outbox out of reach: the local boards, marked offline
  // What depends on a provider made later, once it is (with the recording, below).
  std::function<void(kip::GameServices*)> servicesMade;
  kip::SoundBank sounds;
  std::unique_ptr<kip::Audio> audio;
  std::unique_ptr<kip::Haptics> haptics;
  kip::SpriteLibrary sprites;
  std::unique_ptr<kip::Window> window;
  std::optional<Session> session;
  std::unique_ptr<Recorder> recorder;
  RecordingHead head;  // the recording's, as it stands
  bool headDataTried = false;
  std::optional<game::Autoplay> autoplay;
  // A page's start-up work that can wait until its first frame is on screen (AfterFirstFrame).
  std::vector<std::function<void()>> afterFirstFrame;
};

// A page on a slow phone spends most of the time before its first frame setting up; what the
// first frame does not need waits until that frame is shown, each part made at once if it is
// needed before then. Desktop and headless runs set everything up first, as the page's own
// runner in Node.js does.
#ifdef __EMSCRIPTEN__
bool setUpAfterFirstFrame(const Options& options) { return !options.headless; }
#else
bool setUpAfterFirstFrame(const Options&) { return false; }
#endif

int runChecked(const Options& given) {
#ifdef __EMSCRIPTEN__
  RunParts& parts = *new RunParts(given);
#else
  RunParts parts(given);
#endif
  const Options& options = parts.options;
  std::string error;

  // Everything the run reads and writes is checked before the first frame.
  if (std::string wrong = checkFiles(options); !wrong.empty()) return fail(wrong);
  std::optional<Recording> recording;  // --replay
  if (options.replay) {
    recording = Recording::load(*options.replay, error);
    if (!recording) return fail(error);
  }
  if (std::string late = checkShotTime(options, recording ? &*recording : nullptr); !late.empty()) return fail(late);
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
  if (options.checkStage) {
    const int status = game::runStageCheck(engine.data(), *options.checkStage, std::cout, std::cerr);
    // The list is the check's whole answer: one that did not reach its reader is no answer.
    if (!standardOutputWritten()) return fail("--check-stage: its list could not be written whole to standard output (is the disk full?)");
    return status;
  }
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

  // A page's first visit has no store yet: it is made at the first write, after the first frame.
  const bool later = setUpAfterFirstFrame(options);
  kip::Preferences& prefs = parts.prefs.emplace(kip::Preferences::open(
      options.data ? std::filesystem::path(*options.data) : kip::Preferences::defaultDataDir(), kip::Preferences::kLockWait,
      later ? kip::Preferences::Making::AtFirstWrite : kip::Preferences::Making::AtOnce));
  prefs.setWriteObserver([&engine](const std::string& key, std::int64_t value) {
    engine.trace().event("pref", {{"key", key}, {"value", value}});
  });
  engine.setPreferences(&prefs);

  kip::LocalAdvertClient& adverts = parts.adverts.emplace(engine, game::kAdvertCardTemplate);
  engine.setAdverts(&adverts);

  // Game services: the provider the build names (or --board's), its boards beside the preferences.
  bool& offline = parts.offline;
  const std::int64_t epoch =
      recording ? recording->clock
      : options.headless
          ? kHeadlessEpoch
          : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::unique_ptr<kip::GameServices>& services = parts.services;
  std::function<void(kip::GameServices*)>& servicesMade = parts.servicesMade;
  if (later) {
    services = std::make_unique<kip::LaterGameServices>(
        [&options, &engine, epoch, &offline]() -> std::unique_ptr<kip::GameServices> {
          std::string why;
          std::unique_ptr<kip::GameServices> made = makeServices(options, engine, epoch, offline, why);
          if (!made) fail(why + "; the game goes on without its boards");
          return made;
        },
        [&servicesMade](kip::GameServices* made) {
          if (servicesMade) servicesMade(made);
        });
    parts.afterFirstFrame.push_back([&services] { static_cast<kip::LaterGameServices&>(*services).make(); });
  } else {
    services = makeServices(options, engine, epoch, offline, error);
    if (!services) return fail(error);
  }
  services->setPresenter([&engine, &offline](const kip::LeaderboardPage& page) {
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
        sounds,
        [](const std::string& why) { std::cerr << "kip: no sound device, the game runs without sound (" << why << ")\n"; },
        options.record || options.replay, [](const std::function<void()>& open) {
          // Only while SDL looks for a device; the one line above says what the player needs.
          QuietStderr quiet;
          open();
        });
    openAudioDevice = [device = device.get()] { device->openDevice(); };
    audio = std::move(device);
  } else {
    audio = kip::makeHeadlessAudio(sounds);
  }
  engine.setAudio(audio.get());

  // A vibration motor: the page's in a browser; --can-vibrate's kept buzzes elsewhere; none on
  // a desktop, which then offers no vibration setting.
  std::unique_ptr<kip::Haptics>& haptics = parts.haptics;
#ifdef __EMSCRIPTEN__
  if (!options.headless && !options.canVibrate) haptics = kip::makeWebHaptics();
#endif
  if (options.canVibrate) haptics = std::make_unique<kip::RecordedHaptics>(true);
  engine.setHaptics(haptics.get());

  kip::SpriteLibrary& sprites = parts.sprites;
  const bool needSprites = !options.headless || options.screenshot;
  if (needSprites && !sprites.loadDirectory(assets / "sprites", &error)) return fail(error);

  // Players never meet the developers' buttons; headless runs are developers' own.
  engine.setDeveloperRun(options.headless || options.developer);
  engine.input().setKeyboardKnown(!options.touch);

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

  // A recording of a game that began later in its run starts where that game began.
  if (recording) {
    if (recording->random) engine.random().setState(*recording->random);
    if (recording->clocks) engine.setClocks(recording->clocks->first, recording->clocks->second);
    for (const auto& entry : recording->flags) {
      // Named, not bound: a lambda may not take a structured binding on every compiler we build with.
      const std::string& name = entry.first;
      const auto parsed = nlohmann::ordered_json::parse(entry.second, nullptr, false);
      // A flag that names objects is left at its start: what it named went with its scene.
      if (!std::any_of(engine.flags().all().begin(), engine.flags().all().end(),
                       [&](const kip::GameFlags::Flag& f) { return f.name == name; }))
        return fail(*options.replay + ": the recording sets the flag \"" + name + "\", which this game does not have");
      engine.flags().assign(name, parsed);
    }
  }

  // The autoplay plays stages, not menus: without --scene it starts at the first stage.
  const std::string firstScene = recording          ? recording->scene
                                 : options.scene    ? *options.scene
                                 : options.autoplay ? std::string(kFirstStage)
                                                    : std::string(kFirstScene);
  if (!engine.loadSceneNow(firstScene, error)) {
    // A recording names its scene on a line of its own: that line is where the fault is.
    if (recording)
      return fail(*options.replay + ":" + std::to_string(recording->sceneLine) + ": the recording's scene \"" +
                  recording->scene + "\" cannot be played (" + error + ")");
    return fail(error);
  }

  Session& session = parts.session.emplace(Session{options, engine, script, sprites, false, nullptr});
  // Autoplay and recording (app/Recording.h, game/autoplay).
  std::unique_ptr<Recorder>& recorder = parts.recorder;
#ifdef KIP_ONLINE_BOARD
  auto* online = dynamic_cast<kip::HttpGameServices*>(services.get());
  // A provider made later is the online one when the board is asked for (or, its outbox out of
  // reach, the local one, which takes no recording: one kept for nothing).
  const bool goesOnline = online || (later && options.board);
#else
  void* online = nullptr;
  const bool goesOnline = false;
#endif
  // A game played online records itself, in memory when --record does not name a file: each score
  // it posts goes with the recording of the run so far, for the service to replay.
  if (options.record || (goesOnline && !recording)) {
    RecordingHead& head = parts.head;
    head.seed = seed;
    head.scene = firstScene;
    head.clock = epoch;
    head.version = KIP_VERSION;
    head.player = "-";
    // The data's hash reads every scene and template file: a page's in-memory recording is
    // given it after its first frame, or as a score first asks for the recording.
    const bool hashLater = later && !options.record;
    if (!hashLater) {
      head.data = dataHash(assets, error);
      if (head.data.empty()) return fail(error);
    }
#ifdef KIP_ONLINE_BOARD
    // A player signed in on an earlier run is known from the start; the service checks that a
    // posted game was recorded for the player who posts it.
    if (online && online->playerId() > 0) head.player = std::to_string(online->playerId());
#endif
    recorder = options.record ? Recorder::open(*options.record, head, error) : Recorder::inMemory(head);
    if (!recorder) return fail(error);
    recorder->listenTo(engine);
    session.recorder = recorder.get();
    auto completeHead = [&parts, assets] {
      if (!parts.head.data.empty() || parts.headDataTried) return;
      parts.headDataTried = true;
      std::string why;
      parts.head.data = dataHash(assets, why);
      if (parts.head.data.empty()) fail(why + "; the games this run posts go without it");
      parts.recorder->amendHead(parts.head.data, parts.head.player);
    };
    if (hashLater) parts.afterFirstFrame.push_back(completeHead);
#ifdef KIP_ONLINE_BOARD
    auto takeRecording = [&recorder, completeHead] {
      completeHead();
      return recorder->snapshot();
    };
    if (online) online->setRecordingSource(takeRecording);
    servicesMade = [&parts, &recorder, takeRecording](kip::GameServices* made) {
      auto* http = dynamic_cast<kip::HttpGameServices*>(made);
      if (!http) return;
      http->setRecordingSource(takeRecording);
      if (http->playerId() > 0) {
        parts.head.player = std::to_string(http->playerId());
        recorder->amendHead(parts.head.data, parts.head.player);
      }
    };
#endif
    // Online, a score goes with the recording of its game alone: the recording starts again as a
    // new game's first stage is built, from the state the game begins in.
    if (!options.record)
      engine.setSceneBuildObserver([&engine, &recorder, &parts](const std::string& scene) {
        if (scene != kFirstStage || AppManager::nxtRnd || AttrctMde::onAttrct) return;
        RecordingHead begun = parts.head;
        begun.scene = scene;
        begun.random = engine.random().state();
        begun.clocks = std::make_pair(engine.time(), engine.unscaledTime());
        for (const kip::GameFlags::Flag& f : engine.flags().all()) begun.flags.emplace_back(f.name, f.read().dump());
        recorder->restart(begun);
      });
  }
  std::optional<game::Autoplay>& autoplay = parts.autoplay;
  if (options.autoplay) {
    autoplay.emplace(seed, options.autoplaySkill);
    autoplay->start();
    session.autoplay = &*autoplay;
  }
  // Once the first frame is shown: what waited for it, then the audio device (which opens
  // last, so that nothing it takes delays the window's first frame).
  parts.afterFirstFrame.push_back(openAudioDevice);
  session.firstFrameShown = [&parts] {
    for (const std::function<void()>& work : parts.afterFirstFrame)
      if (work) work();
    parts.afterFirstFrame.clear();
  };
#ifdef __EMSCRIPTEN__
  if (window) return runWeb(session, *window);
#endif
  const int status = recording ? runReplay(session, *recording, window.get())
                     : window  ? runWindowed(session, *window)
                               : runHeadless(session);
  if (recorder) recorder->finish();
  if (recorder && options.record && !recorder->good()) return fail(*options.record + ": the recording could not be written whole");
  if (status != 0) return status;
  if (options.finished) options.finished(engine);

  if (options.dump) {
    if (!dumpOut.open(*options.dump, error)) return fail(error);
    *dumpOut.stream() << engine.dump().dump(2) << '\n';
    if (!dumpOut.finish("--dump", error)) return fail(error);
  }
  if (!traceOut.finish("--trace", error) || !logOut.finish("--log", error)) return fail(error);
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
