#pragma once
// Every sound of the game, from assets/sounds/sounds.json: read and checked at load time, and
// synthesized then or later (a headless run needs only the lengths; a windowed one synthesizes
// on the audio thread once the first frame is shown). The file format is described in
// assets/sounds/README.md.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/Synthesizer.h"

namespace kip {

// Mono, signed 16-bit PCM.
struct SoundData {
  std::string name;
  int sampleRate = 44100;
  std::size_t frames = 0;              // the length in samples, known before synthesis
  std::vector<std::int16_t> samples;   // `frames` of them once synthesized, none before
  bool loops = false;  // written to repeat seamlessly (music)

  double durationSeconds() const { return static_cast<double>(frames) / static_cast<double>(sampleRate); }
};

// When the samples are made: at load (the file is refused if a sound would be silent or clip),
// or later by synthesize() (only the lengths before).
enum class Synthesis { AtLoad, Later };

class SoundBank {
 public:
  // Reads and synthesizes every sound of the file. On failure returns false, fills *error with
  // the file, the sound and the field at fault, and keeps the sounds it had before.
  bool load(const std::filesystem::path& soundsJson, std::string* error, Synthesis when = Synthesis::AtLoad);
  // The same from text already in memory; `sourceName` stands for the file in messages.
  bool loadText(std::string_view json, std::string_view sourceName, std::string* error,
                Synthesis when = Synthesis::AtLoad);

  // Synthesizes the sounds loaded with Synthesis::Later; false and *error naming the file and the
  // sound when one would be silent or clip (the sounds before it are kept). May run on another
  // thread while this one reads only names and lengths (find, durationSeconds: never samples);
  // gives up, returning false with no error, once `stop` reads true.
  bool synthesize(std::string* error, const std::atomic<bool>* stop = nullptr);
  bool synthesized() const { return pending_.empty(); }

  const SoundData* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // 0 for an unknown sound.
  double durationSeconds(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return sounds_.size(); }

 private:
  std::map<std::string, SoundData, std::less<>> sounds_;
  std::map<std::string, Score, std::less<>> pending_;  // the scores not synthesized yet
  std::string source_;                                 // the file, for synthesize()'s messages
};

}  // namespace kip
