#pragma once
// The fixed camera and the letterbox: the game always draws a 1920x1080 logical screen,
// 100 logical pixels per world unit, world (0,0) in the middle, y up, and fits it into
// whatever output it gets with black bars.
#include "platform/core/Math.h"

namespace kip {

inline constexpr int kLogicalWidth = 1920;
inline constexpr int kLogicalHeight = 1080;
inline constexpr float kLogicalPixelsPerUnit = 100.0f;

// Logical pixels with (0,0) at the bottom-left corner and y up.
Vec2 worldToLogical(Vec2 world);
Vec2 logicalToWorld(Vec2 logical);

// Where the logical screen lands in an output of some size, in output pixels.
struct Letterbox {
  float scale = 1.0f;  // output pixels per logical pixel
  int x = 0;
  int y = 0;
  int width = kLogicalWidth;
  int height = kLogicalHeight;
};

// Matches the arithmetic of SDL_RenderSetLogicalSize, so pointer mapping agrees with drawing.
Letterbox letterboxFor(int outputWidth, int outputHeight);
// Output pixel (x right, y down) to logical pixels (y up); points on the bars land outside
// 0..1920 x 0..1080.
Vec2 outputToLogical(const Letterbox& box, float outputX, float outputY);

}  // namespace kip
