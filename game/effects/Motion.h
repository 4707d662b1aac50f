#pragma once
// The player's "reduce motion" choice, stored as "ReduceMotion" (1: on). Every effect that only
// adds movement to what happened (the shake, the sparks, the squash, the counting score) asks
// here first and stays still when it is set.
#include "platform/engine/Engine.h"

namespace motion {

inline constexpr const char* kReduceMotionKey = "ReduceMotion";

inline bool reduced(const kip::Engine& engine) {
  const kip::PreferenceStore* prefs = engine.preferences();
  return prefs && prefs->getInt(kReduceMotionKey, 0) != 0;
}

}  // namespace motion
