#pragma once
// Every sound of the game, synthesized at load time from assets/sounds/sounds.json.
// The file format is described in assets/sounds/README.md.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

// Mono, signed 16-bit PCM.
struct SoundData {
  std::string name;
  int sampleRate = 44100;
  std::vector<std::int16_t> samples;
  bool loops = false;  // written to repeat seamlessly (music)

  double durationSeconds() const {
    return static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
  }
};

class SoundBank {
 public:
  // Reads and synthesizes every sound of the file. On failure returns false, fills *error with
  // the file, the sound and the field at fault, and keeps the sounds it had before.
  bool load(const std::filesystem::path& soundsJson, std::string* error);
  // The same from text already in memory; `sourceName` stands for the file in messages.
  bool loadText(std::string_view json, std::string_view sourceName, std::string* error);

  const SoundData* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // 0 for an unknown sound.
  double durationSeconds(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return sounds_.size(); }

 private:
  std::map<std::string, SoundData, std::less<>> sounds_;
};

}  // namespace kip
