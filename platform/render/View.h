#pragma once
// The letterbox: the logical screen of the fixed camera (core/Screen.h) fitted into whatever
// output the renderer gets, with black bars.
#include "platform/core/Screen.h"

namespace kip {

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
// A window point (window units, y down) to logical pixels (y up) for a window of windowW x windowH
// units whose drawable is outputW x outputH pixels. On a high-density screen the two sizes differ:
// the letterbox lies in drawable pixels, the point comes in window units.
Vec2 windowToLogical(int windowW, int windowH, int outputW, int outputH, float x, float y);

}  // namespace kip
