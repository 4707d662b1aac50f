#pragma once
// The command line of `kip`. Parsing never exits: a bad line comes back as an error text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kip {
class Engine;
}

namespace app {

struct Options {
  std::optional<std::string> scene;
  bool headless = false;
  double dt = 1.0 / 60.0;
  std::optional<long long> frames;
  std::optional<double> seconds;
  std::optional<std::uint64_t> seed;
  std::optional<std::string> input;
  std::optional<std::string> trace;
  std::optional<std::string> dump;
  std::optional<std::string> log;  // where the engine's debug log goes besides the trace
  // Autoplay, recording and replay (app/Recording.h).
  bool autoplay = false;
  float autoplaySkill = 1.0f;  // --autoplay-skill: how well the autoplay plays, above 0 up to 1
  std::optional<std::string> record;
  std::optional<std::string> replay;
  std::optional<std::string> data;
  std::optional<std::string> screenshot;
  std::optional<double> at;
  std::optional<std::string> checkStage;  // --check-stage: check that stage and end
  std::optional<std::string> board;  // --board: the online leaderboard service, "http://HOST[:PORT]"
  bool developer = false;  // --dev: the developers' buttons show in a window too
  bool touch = false;      // --touch: a touch device, whose keyboard is known only once a key is pressed
  bool canVibrate = false;  // --can-vibrate: a device with a vibration motor (kept, not felt)
  bool help = false;
  bool version = false;
  // Not from the command line: for a program that runs the game in-process (kip-verify), called
  // with the engine once a run has ended normally, before the dump.
  std::function<void(const kip::Engine&)> finished;
};

// Parses argv; on a bad command line returns nothing and sets `error`.
std::optional<Options> parseCommandLine(int argc, const char* const* argv, std::string& error);
const char* usage();

}  // namespace app
