#pragma once
// The player's vibration choice, stored as "Vibration" (1: on, the default; 0: off), and the two
// moments the game buzzes: a death and the power ball taken. Offered only on a device that can
// vibrate; elsewhere nothing here does anything. A buzz is felt and nothing else: it changes no
// state of the game, draws no random number and writes nothing to the trace.
#include "platform/engine/Engine.h"

namespace vibration {

inline constexpr const char* kVibrationKey = "Vibration";
// Short: a knock for a death, a tick for the power ball.
inline constexpr int kDeathMs = 120;
inline constexpr int kPowerBallMs = 45;

inline bool available(const kip::Engine& engine) {
  const kip::Haptics* haptics = engine.haptics();
  return haptics && haptics->canVibrate();
}

// On where the device can, unless the player switched it off.
inline bool wanted(const kip::Engine& engine) {
  if (!available(engine)) return false;
  const kip::PreferenceStore* prefs = engine.preferences();
  return !prefs || prefs->getInt(kVibrationKey, 1) != 0;
}

inline void buzz(kip::Engine& engine, int ms) {
  if (wanted(engine)) engine.haptics()->vibrate(ms);
}

}  // namespace vibration
