#pragma once
// The fixed camera: the game always draws a 1920x1080 logical screen, 100 logical pixels per
// world unit, world (0,0) in the middle, y up. The engine reads pointers with it (buttons); the
// renderer fits the logical screen into its output (render/View.h).
#include "platform/core/Math.h"

namespace kip {

inline constexpr int kLogicalWidth = 1920;
inline constexpr int kLogicalHeight = 1080;
inline constexpr float kLogicalPixelsPerUnit = 100.0f;

// Logical pixels with (0,0) at the bottom-left corner and y up.
inline Vec2 worldToLogical(Vec2 world) {
  return {kLogicalWidth * 0.5f + world.x * kLogicalPixelsPerUnit, kLogicalHeight * 0.5f + world.y * kLogicalPixelsPerUnit};
}

inline Vec2 logicalToWorld(Vec2 logical) {
  return {(logical.x - kLogicalWidth * 0.5f) / kLogicalPixelsPerUnit,
          (logical.y - kLogicalHeight * 0.5f) / kLogicalPixelsPerUnit};
}

}  // namespace kip
