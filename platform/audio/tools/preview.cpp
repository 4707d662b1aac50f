// kip_sound_preview: render one of our synthesized sounds to a WAV file, to listen to it while
// tuning assets/sounds/sounds.json.
//
//   kip_sound_preview [--sounds FILE] NAME OUT.wav
//   kip_sound_preview [--sounds FILE] --list
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/SoundBank.h"
#include "platform/audio/Wav.h"

namespace {

// Returns the exit code for a bad command line, so main can return the call directly. Failures
// after parsing exit with 1, and --help ignores this value to exit with 0.
int usage() {
  std::fprintf(stderr,
               "usage: kip_sound_preview [--sounds FILE] NAME OUT.wav\n"
               "       kip_sound_preview [--sounds FILE] --list\n"
               "FILE defaults to %s/assets/sounds/sounds.json\n",
               KIP_SOURCE_DIR);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string soundsFile = std::string(KIP_SOURCE_DIR) + "/assets/sounds/sounds.json";
  bool list = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the file whatever it looks like, even another option. When
    // repeated, the last one wins.
    if (arg == "--sounds") {
      if (i + 1 >= argc) return usage();
      soundsFile = argv[++i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "kip_sound_preview: unknown option '%s'\n", argv[i]);
      return usage();
    } else {
      // Only a double dash marks an unknown option, so something like -x lands here and counts as
      // a name or path.
      positional.emplace_back(arg);
    }
  }
  // Listing allows no positional arguments; rendering needs exactly two, the name and then the
  // output path. Checked before loading, so a malformed command never reads the sounds file.
  if (list ? !positional.empty() : positional.size() != 2) return usage();

  kip::SoundBank bank;
  std::string error;
  if (!bank.load(soundsFile, &error)) {
    std::fprintf(stderr, "kip_sound_preview: %s\n", error.c_str());
    return 1;
  }
  if (list) {
    for (const std::string& name : bank.names()) {
      std::printf("%-14s %6.2f s%s\n", name.c_str(), bank.durationSeconds(name),
                  bank.find(name)->loops ? "  (loops)" : "");
    }
    return 0;
  }
  const kip::SoundData* sound = bank.find(positional[0]);
  if (!sound) {
    std::fprintf(stderr, "kip_sound_preview: no sound named '%s' in %s (try --list)\n",
                 positional[0].c_str(), soundsFile.c_str());
    return 1;
  }
  // On failure the error text already names the output path, so only the program name is put in
  // front.
  if (!kip::writeWav(*sound, positional[1], &error)) {
    std::fprintf(stderr, "kip_sound_preview: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s: '%s', %.2f s\n", positional[1].c_str(), sound->name.c_str(),
              sound->durationSeconds());
  return 0;
}
