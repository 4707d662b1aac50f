#pragma once
// RIFF/WAVE encoding of a sound: how the mixer hands our samples to SDL2_mixer (which converts
// them for the device) and how the preview tool lets a developer listen to one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/SoundBank.h"

namespace kip {

// A complete 16-bit PCM mono WAV file in memory.
std::vector<std::uint8_t> encodeWav(const SoundData& sound);

// Writes encodeWav(sound) to `path`; false and *error (naming the path) when it cannot.
bool writeWav(const SoundData& sound, const std::filesystem::path& path, std::string* error);

}  // namespace kip
