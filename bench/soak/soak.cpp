// The soak: hours of game time of random play on every stage, headless and as fast as the
// machine goes. A random player drags, swipes, taps and holds; when a game ends it plays again.
// Checked: the game never reaches a dead end (nobody in play, no game over and nothing on its
// way for longer than any of the game's own waits), game time keeps running, and memory stays
// bounded (peak and growth are reported).
//
//   kip_soak [--hours H | --minutes M] [--seed N] [--dt S] [--stages Stage1,Stage2]
//
// Exit status 0 when every stage held up, 1 on a dead end, 2 on a bad command line or stage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/Game.h"
#include "game/flow/AppManager.h"
#include "platform/adverts/AdvertClient.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/engine/Engine.h"
#include "platform/prefs/Preferences.h"

namespace {
namespace fs = std::filesystem;

// Longer than any wait of the stage manager (6 s to a respawn, 8 s from a clear to the next
// stage) with room to spare: nobody in play for this long, without a game over, is a dead end.
constexpr double kLongestQuiet = 30.0;
// A player looks at the game-over screen this long, then plays again.
constexpr double kGameOverPause = 5.0;

// Kilobytes from /proc/self/status ("VmHWM" is the peak resident size, "VmRSS" the current one).
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size() + 1));
  }
  return -1;
}

// A player with hardly a plan: now a mouse drag, now a swipe, a tap or a held second button,
// with pauses between, at random places of the 1920x1080 screen; now and then a drag aimed from
// Kip at a bomb or an enemy, so that stages get cleared and lives get lost.
class RandomPlayer {
 public:
  RandomPlayer(std::uint64_t seed, kip::Engine& engine) : rng_(seed), engine_(engine) {}

  void play(kip::Input& in, double now) {
    if (now < nextAt_) return;
    switch (step_) {
      case Step::Idle: begin(in, now); break;
      case Step::Dragging:
        in.movePointer(somewhere());
        if (uniform(0, 1) < 0.3) finish(in, now);
        else nextAt_ = now + uniform(0.02, 0.2);
        break;
      default: finish(in, now); break;
    }
  }

 private:
  enum class Step { Idle, Dragging, Aiming, Touching, Holding };

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  kip::Vec2 somewhere() { return {static_cast<float>(uniform(0, 1920)), static_cast<float>(uniform(0, 1080))}; }
  // Drags are mostly short; a player also flings Kip upwards, and now and then across the screen.
  kip::Vec2 near(kip::Vec2 p) {
    const double pick = uniform(0, 1);
    kip::Vec2 to = p;
    if (pick < 0.55) {
      to = {p.x + static_cast<float>(uniform(-150, 150)), p.y + static_cast<float>(uniform(-150, 150))};
    } else if (pick < 0.85) {
      to = {p.x + static_cast<float>(uniform(-300, 300)), p.y + static_cast<float>(uniform(300, 900))};
    } else {
      to = somewhere();
    }
    return {std::clamp(to.x, 0.0f, 1920.0f), std::clamp(to.y, 0.0f, 1080.0f)};
  }

  // A drag from Kip towards an object with the tag, as long as the way there.
  bool aim(kip::Input& in, const char* tag, double now) {
    kip::Object* kip = engine_.findWithTag("Player");
    const auto targets = engine_.findAllWithTag(tag);
    if (!kip || targets.empty()) return false;
    const kip::ObjectRef& target = targets[static_cast<std::size_t>(uniform(0, 0.999) * static_cast<double>(targets.size()))];
    if (!target) return false;
    const kip::Vec3 from = kip->position(), to = target->position();
    // A little above the target: the way there is an arc under gravity.
    const kip::Vec2 way{to.x - from.x, to.y - from.y + 0.3f * std::abs(to.x - from.x)};
    const float length = way.length();
    if (length < 1e-3f) return false;
    const float pixels = std::clamp(length * 100.0f * static_cast<float>(uniform(0.8, 1.6)), 60.0f, 900.0f);
    start_ = {960, 100};
    aimedEnd_ = start_ + way * (pixels / length);
    in.pressPrimary(start_);
    step_ = Step::Aiming;
    nextAt_ = now + uniform(0.05, 0.3);
    return true;
  }

  void begin(kip::Input& in, double now) {
    const double pick = uniform(0, 1);
    start_ = {static_cast<float>(uniform(0, 1920)), static_cast<float>(uniform(0, 500))};
    if (pick < 0.25 && aim(in, pick < 0.12 ? "CurrentFreBmb" : pick < 0.2 ? "Bomb" : "Enmy", now)) return;
    if (pick < 0.55) {
      in.pressPrimary(start_);
      step_ = Step::Dragging;
    } else if (pick < 0.85) {
      in.touchBegin(start_, uniform(0, 1) < 0.7 ? 1 : 2);
      step_ = Step::Touching;
    } else {
      in.pressSecondary();
      step_ = Step::Holding;
    }
    nextAt_ = now + uniform(0.03, 0.6);
  }

  void finish(kip::Input& in, double now) {
    const kip::Vec2 end = near(start_);
    if (step_ == Step::Aiming) in.releasePrimary(aimedEnd_);
    if (step_ == Step::Dragging) in.releasePrimary(end);
    if (step_ == Step::Touching) {
      if (uniform(0, 1) < 0.1) {
        in.touchCancel();
      } else {
        in.touchMove(end);
        in.touchEnd(end);
      }
    }
    if (step_ == Step::Holding) in.releaseSecondary();
    step_ = Step::Idle;
    nextAt_ = now + uniform(0.05, 1.5);
  }

  std::mt19937_64 rng_;
  kip::Engine& engine_;
  Step step_ = Step::Idle;
  double nextAt_ = 0;
  kip::Vec2 start_, aimedEnd_;
};

struct StageReport {
  std::string stage;
  double gameSeconds = 0;
  long frames = 0;
  int deaths = 0, clears = 0, gameOvers = 0, scenesLoaded = 0, bombsTaken = 0;
  long rssEarlyKb = 0, rssEndKb = 0, peakKb = 0;
  double wallSeconds = 0;
  std::string deadEnd;  // empty when none
};

AppManager* stageManager(kip::Engine& engine) {
  for (kip::Object* o : engine.objects())
    if (AppManager* m = o->getComponent<AppManager>()) return m;
  return nullptr;
}

std::string describeState(kip::Engine& engine) {
  std::ostringstream s;
  s << "scene " << engine.sceneName() << " at " << engine.time() << " s: inPly " << AppManager::inPly << ", lfeCnt "
    << AppManager::lfeCnt << ", StgClr " << AppManager::StgClr << ", time scale " << engine.timeScale();
  return s.str();
}

StageReport soak(const std::string& stage, double seconds, double dt, std::uint64_t seed, const fs::path& data) {
  StageReport r;
  r.stage = stage;
  game::resetFlags();
  const fs::path assets = fs::path(KIP_SOURCE_DIR) / "assets";
  kip::Engine engine(game::components(), assets);
  game::registerFlags(engine.flags());
  engine.random().reseed(seed);
  kip::Preferences prefs = kip::Preferences::open(data);
  engine.setPreferences(&prefs);
  kip::LocalAdvertClient adverts(engine, game::kAdvertCardTemplate);
  engine.setAdverts(&adverts);
  kip::SoundBank sounds;
  std::string error;
  if (!sounds.load(assets / "sounds" / "sounds.json", &error)) {
    r.deadEnd = error;
    return r;
  }
  auto audio = kip::makeHeadlessAudio(sounds);
  engine.setAudio(audio.get());
  if (!engine.loadSceneNow(stage, error)) {
    r.deadEnd = error;
    return r;
  }

  RandomPlayer player(seed * 7919 + std::hash<std::string>{}(stage), engine);
  const auto wallStart = std::chrono::steady_clock::now();
  std::string scene = engine.sceneName();
  AppManager* manager = stageManager(engine);
  double lastProgress = 0, lastGameTime = 0, lastGameTimeAt = 0, gameOverSince = -1;
  int lives = AppManager::lfeCnt;
  std::size_t bombsLeft = 0;
  bool cleared = false;

  while (engine.time() < seconds) {
    const double now = engine.unscaledTime();
    engine.input().beginFrame();
    player.play(engine.input(), now);
    engine.runFrame(dt);
    ++r.frames;

    if (engine.sceneName() != scene) {
      scene = engine.sceneName();
      manager = stageManager(engine);
      ++r.scenesLoaded;
      lastProgress = engine.time();
    }
    // The manager's count after each take says how many are left.
    const std::size_t left = AppManager::BmbArry0.size() + AppManager::BmbArry1.size();
    if (left < bombsLeft) r.bombsTaken += static_cast<int>(bombsLeft - left);
    bombsLeft = left;
    if (AppManager::lfeCnt < lives) ++r.deaths;
    lives = AppManager::lfeCnt;
    if (AppManager::StgClr && !cleared) ++r.clears;
    cleared = AppManager::StgClr;
    if (AppManager::inPly) lastProgress = engine.time();

    // A game over waits on its panel, or has led back to the title, where the game goes on too:
    // after the same pause a player starts the stage again (opened with no lives left, it begins
    // a new game).
    const bool onTitle = !manager;
    if (onTitle || (manager->GOobj && manager->GOobj->activeSelf())) {
      if (gameOverSince < 0) {
        gameOverSince = engine.time();
        if (!onTitle) ++r.gameOvers;
      }
      lastProgress = engine.time();
      if (engine.time() - gameOverSince >= kGameOverPause) {
        if (!engine.loadSceneNow(onTitle ? stage : scene, error)) {
          r.deadEnd = "cannot play again: " + error;
          break;
        }
        scene = engine.sceneName();
        manager = stageManager(engine);
        gameOverSince = -1;
        ++r.scenesLoaded;
      }
    }
    if (engine.time() - lastProgress > kLongestQuiet) {
      r.deadEnd = "nobody in play and no game over for " + std::to_string(kLongestQuiet) + " s; " + describeState(engine);
      break;
    }
    if (engine.time() > lastGameTime) {
      lastGameTime = engine.time();
      lastGameTimeAt = now;
    } else if (now - lastGameTimeAt > kLongestQuiet) {
      r.deadEnd = "game time stood still; " + describeState(engine);
      break;
    }
    if (r.rssEarlyKb == 0 && engine.time() >= seconds * 0.1) r.rssEarlyKb = statusKb("VmRSS:");
  }
  r.gameSeconds = engine.time();
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  r.rssEndKb = statusKb("VmRSS:");
  r.peakKb = statusKb("VmHWM:");
  return r;
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "kip_soak: %s\nusage: kip_soak [--hours H | --minutes M] [--seed N] [--dt S] [--stages A,B]\n",
               why.c_str());
  std::exit(2);
}

std::vector<std::string> everyStage() {
  std::vector<std::string> stages;
  for (const auto& entry : fs::directory_iterator(fs::path(KIP_SOURCE_DIR) / "assets" / "scenes")) {
    const std::string name = entry.path().stem().string();
    if (name.rfind("Stage", 0) == 0) stages.push_back(name);
  }
  std::sort(stages.begin(), stages.end());
  return stages;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2 * 3600.0;
  double dt = 1.0 / 60.0;
  std::uint64_t seed = 1;
  std::vector<std::string> stages;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage(a + " needs a value");
    const std::string v = argv[++i];
    try {
      if (a == "--hours") seconds = std::stod(v) * 3600.0;
      else if (a == "--minutes") seconds = std::stod(v) * 60.0;
      else if (a == "--seed") seed = std::stoull(v);
      else if (a == "--dt") dt = std::stod(v);
      else if (a == "--stages") {
        std::istringstream list(v);
        for (std::string s; std::getline(list, s, ',');) stages.push_back(s);
      } else usage("unknown option " + a);
    } catch (const std::exception&) {
      usage("bad value for " + a);
    }
  }
  if (!(seconds > 0 && seconds < 1e7) || !(dt >= 1e-4 && dt <= 0.1)) usage("the duration or --dt is out of range");
  if (stages.empty()) stages = everyStage();

  std::string pattern = (fs::temp_directory_path() / "kip-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) usage("cannot make a scratch folder");
  const fs::path data = pattern;

  bool allHeld = true;
  std::printf("%-8s %10s %9s %7s %7s %7s %9s %7s %9s %9s %9s %8s\n", "stage", "game s", "frames", "bombs", "deaths",
              "clears", "gameovers", "loads", "rss@10%", "rss end", "peak kB", "wall s");
  for (const std::string& stage : stages) {
    const StageReport r = soak(stage, seconds, dt, seed, data);
    std::printf("%-8s %10.0f %9ld %7d %7d %7d %9d %7d %9ld %9ld %9ld %8.1f\n", r.stage.c_str(), r.gameSeconds, r.frames,
                r.bombsTaken, r.deaths, r.clears, r.gameOvers, r.scenesLoaded, r.rssEarlyKb, r.rssEndKb, r.peakKb,
                r.wallSeconds);
    if (!r.deadEnd.empty()) {
      std::printf("  DEAD END on %s: %s\n", r.stage.c_str(), r.deadEnd.c_str());
      allHeld = false;
    }
  }
  std::error_code ec;
  fs::remove_all(data, ec);
  return allHeld ? 0 : 1;
}
