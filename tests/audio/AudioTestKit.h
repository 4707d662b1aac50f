#pragma once
// Shared by the audio tests: the game's real sound bank, and small banks written inline.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/audio/SoundBank.h"

namespace kip::test {

inline const char* soundsFile() { return KIP_SOURCE_DIR "/assets/sounds/sounds.json"; }

// The bank is loaded once per test process: synthesizing every tune takes a moment.
inline const SoundBank& gameSounds() {
  static const SoundBank bank = [] {
    SoundBank loaded;
    std::string error;
    if (!loaded.load(soundsFile(), &error)) ADD_FAILURE() << error;
    return loaded;
  }();
  return bank;
}

// A bank from inline JSON; the test fails (and the bank is empty) if it does not load.
inline SoundBank bankFrom(std::string_view json) {
  SoundBank bank;
  std::string error;
  EXPECT_TRUE(bank.loadText(json, "inline.json", &error)) << error;
  return bank;
}

inline double fullScale(std::int16_t sample) { return sample / 32767.0; }

}  // namespace kip::test
