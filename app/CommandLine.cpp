/*
 * Turns argv into an Options value in one pass from left to right, then tests the options against
 * each other. An option that takes an argument gets it through the value lambda, which moves the
 * loop's index onto it; numbers then go through real or whole, which hold them to a range. The
 * first problem fills error and returns nothing, so a caller gets either a complete Options or one
 * message. Rules between options wait until the loop is over, so they hold in whatever order the
 * options come; an option given twice keeps its last value.
 */
#include "app/CommandLine.h"

#include "app/BoardUrl.h"
#include "game/autoplay/Novice.h"
#include "platform/core/OneLine.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace app {

namespace {

constexpr double kShortestFrame = 0.0001;
constexpr double kLongestFrame = 1;
constexpr double kLongestRun = 1e6;          // seconds
constexpr long long kMostFrames = 100000000;  // about nineteen days at 60 frames a second

}  // namespace

// One literal, so the caller frees nothing. The ranges and defaults in it are typed by hand and
// have to follow the limits below and the initial values in Options.
const char* usage() {
  return "usage: kip [--scene NAME] [--headless] [--dt SECONDS] [--frames N | --seconds S] [--seed N]\n"
         "           [--input FILE] [--trace FILE|-] [--dump FILE|-] [--data DIR] [--screenshot FILE --at S]\n"
         "           [--log FILE|-] [--autoplay [--autoplay-skill S]] [--record FILE | --replay FILE] [--board URL] [--dev] [--touch]\n"
         "           [--can-vibrate] [--help] [--version]\n"
         "       kip --check-stage NAME|FILE.json\n"
         "\n"
         "  --scene NAME        start in that scene instead of the splash scene\n"
         "  --headless          no window and no audio device; every frame lasts --dt\n"
         "  --dt SECONDS        frame duration of headless runs (default 1/60)\n"
         "  --frames N          stop after N frames\n"
         "  --seconds S         stop after S seconds of unscaled time (headless default: 10)\n"
         "  --seed N            seed of the random numbers (default: fixed headless, the clock otherwise)\n"
         "  --input FILE        scripted input, one event a line: TIME VERB ARGS...\n"
         "  --trace FILE|-      write the trace (JSON Lines) to FILE or standard output\n"
         "  --dump FILE|-       at the end, every live object and game flag as one JSON document\n"
         "  --data DIR          where stored preferences live (default: the user's data folder)\n"
         "  --screenshot FILE   render the frame at --at S seconds to a PNG (works headless)\n"
         "  --log FILE|-        write the engine's debug log to FILE or standard output (default: nowhere,\n"
         "                      or the trace when there is one)\n"
         "  --autoplay          the game plays itself, through presses and drags as a player's\n"
         "  --autoplay-skill S  how well it plays, above 0 up to 1: lower plays like a newcomer, who\n"
         "                      hesitates, reacts late and drags off the mark (default 1)\n"
         "  --record FILE       write the run's input and frame times to FILE, to be replayed\n"
         "  --replay FILE       play a recording back, windowed or headless, frame for frame\n"
         "  --board URL         keep the scores on the online leaderboard service at http://HOST[:PORT]\n"
         "                      (default: only the boards on this machine)\n"
         "  --dev               a developer's run: the title's test button shows (always so headless)\n"
         "  --touch             a touch device: key hints wait for the first key press\n"
         "  --can-vibrate       a device that vibrates: the title offers the vibration switch (the\n"
         "                      buzzes are only kept, for tests; the web page's are the browser's)\n"
         "  --check-stage NAME  list what is wrong with a stage (bombs, bomb order, spawn points, next\n"
         "                      stage), one line each; exit status 2 when any is found\n"
         "  --help, --version\n"
         "\n"
         "exit status: 0 after a normal end, 2 for a bad command line or an unusable file\n";
}

std::optional<Options> parseCommandLine(int argc, const char* const* argv, std::string& error) {
  Options o;
  // autoplaySkill has a plain default of 1 rather than being optional, so whether the option was
  // given has to be remembered here for the check at the end.
  bool skillGiven = false;
  // Returns the argument after the option at i and leaves i on it, so that the loop's own ++i
  // steps past both. On a missing value i stays and error is set.
  auto value = [&](int& i, std::string_view flag) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      error = std::string(flag) + " needs a value";
      return std::nullopt;
    }
    // "--trace --version" is a forgotten value, not a file named "--version" (a file of that
    // name is still reached as ./--version).
    if (std::string_view(argv[i + 1]).rfind("--", 0) == 0) {
      error = std::string(flag) + " needs a value, found the option \"" + kip::oneLine(argv[i + 1]) + "\"";
      return std::nullopt;
    }
    // A single dash gets this far: "-" is standard output for --trace, and "-5" is left for the
    // number checks to refuse.
    return std::string(argv[++i]);
  };
  // Numbers are held to what a run can use: a frame shorter than a tenth of a millisecond or
  // longer than a second, or a run longer than about eleven days, is a typing mistake, and its
  // frame count would not even fit the counters the loops keep.
  auto real = [&](const std::string& s, std::string_view flag, double& out, double least, double most,
                  const char* range) {
    try {
      std::size_t used = 0;
      // stod stops at the first character it cannot use, so used shows whether the whole word was
      // a number: "1.5x" gives 3 of 4 and is refused. It throws on text without a number or beyond
      // a double's range, and the throw 0 below joins that same path.
      out = std::stod(s, &used);
      // isfinite is needed beside the limits because "nan" parses and compares false with both of
      // them.
      if (used != s.size() || !std::isfinite(out) || out < least || out > most) throw 0;
      return true;
    } catch (...) {
      error = std::string(flag) + ": expected a number " + range + ", got \"" + kip::oneLine(s) + "\"";
      return false;
    }
  };
  auto whole = [&](const std::string& s, std::string_view flag, long long& out, long long most) {
    try {
      std::size_t used = 0;
      // The least value is fixed at 0. A number too large for long long makes stoll throw, so it
      // ends in the same message as one above most.
      out = std::stoll(s, &used);
      if (used != s.size() || out < 0 || out > most) throw 0;
      return true;
    } catch (...) {
      error = std::string(flag) + ": expected a whole number from 0 to " + std::to_string(most) + ", got \"" +
              kip::oneLine(s) + "\"";
      return false;
    }
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--dev") {
      o.developer = true;
    } else if (a == "--touch") {
      o.touch = true;
    } else if (a == "--can-vibrate") {
      o.canVibrate = true;
    } else if (a == "--scene" || a == "--input" || a == "--trace" || a == "--dump" || a == "--data" ||
               a == "--screenshot" || a == "--log" || a == "--record" || a == "--replay" || a == "--check-stage" ||
               a == "--board") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = std::string(a) + " needs a non-empty value";
        return std::nullopt;
      }
      // The last else stores whatever is left as the screenshot path, so a name added to the
      // condition above needs its own line in this chain.
      if (a == "--scene") o.scene = *v;
      else if (a == "--input") o.input = *v;
      else if (a == "--trace") o.trace = *v;
      else if (a == "--dump") o.dump = *v;
      else if (a == "--data") o.data = *v;
      else if (a == "--log") o.log = *v;
      else if (a == "--record") o.record = *v;
      else if (a == "--replay") o.replay = *v;
      else if (a == "--check-stage") o.checkStage = *v;
      else if (a == "--board") {
        // checkBoardUrl may change *v, so the board is stored after it: a single trailing slash is
        // gone by then.
        if (!checkBoardUrl(*v, error)) return std::nullopt;
        o.board = *v;
      }
      else o.screenshot = *v;
    } else if (a == "--dt" || a == "--seconds" || a == "--at") {
      auto v = value(i, a);
      double d = 0;
      // !v comes first so that a missing value is not dereferenced. --dt may not be 0, since
      // headlessFrames divides by it; --seconds and --at may.
      if (!v || !(a == "--dt" ? real(*v, a, d, kShortestFrame, kLongestFrame, "from 0.0001 to 1 (seconds)")
                          : real(*v, a, d, 0, kLongestRun, "from 0 to 1000000 (seconds)")))
        return std::nullopt;
      if (a == "--dt") o.dt = d;
      else if (a == "--seconds") o.seconds = d;
      else o.at = d;
    } else if (a == "--autoplay-skill") {
      auto v = value(i, a);
      double skill = 0;
      if (!v || !real(*v, a, skill, 0, game::Novice::kMost, "above 0 and at most 1")) return std::nullopt;
      // A skill of nothing is no player at all.
      if (!game::Novice::validSkill(skill)) {
        error = std::string(a) + ": expected a number above 0 and at most 1, got \"" + kip::oneLine(*v) + "\"";
        return std::nullopt;
      }
      o.autoplaySkill = static_cast<float>(skill);
      skillGiven = true;
    } else if (a == "--frames" || a == "--seed") {
      auto v = value(i, a);
      long long n = 0;
      // A seed is stored in 64 unsigned bits but stops at the largest long long, which is also the
      // most that a recording's seed line can hold when it is read back.
      if (!v || !whole(*v, a, n, a == "--frames" ? kMostFrames : std::numeric_limits<long long>::max()))
        return std::nullopt;
      if (a == "--frames") o.frames = n;
      else o.seed = static_cast<std::uint64_t>(n);
    } else {
      error = "unknown option \"" + kip::oneLine(std::string(a)) + "\" (see kip --help)";
      return std::nullopt;
    }
  }
  // Tests whether each was given, not its value: --frames 0 --seconds 5 is refused as well.
  if (o.frames && o.seconds) {
    error = "--frames and --seconds cannot both be given";
    return std::nullopt;
  }
  // A replay brings its own start scene, seed, frame times and input; anything more would make
  // it another game.
  if (o.replay && (o.record || o.input || o.autoplay || o.scene || o.seed || o.frames || o.seconds)) {
    error = "--replay FILE plays the recording alone: no --record, --input, --autoplay, --scene, --seed, --frames or --seconds";
    return std::nullopt;
  }
  if (skillGiven && !o.autoplay) {
    error = "--autoplay-skill S goes with --autoplay";
    return std::nullopt;
  }
  // Both or neither. runHeadless relies on it: it tests only at before it reads
  // *options.screenshot.
  if (o.screenshot.has_value() != o.at.has_value()) {
    error = "--screenshot FILE and --at S go together";
    return std::nullopt;
  }
  // help and version are only noted; acting on them is left to the caller, and the rest of the
  // line has been checked all the same.
  return o;
}

}  // namespace app
