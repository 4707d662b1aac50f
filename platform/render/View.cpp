/*
 * Fits the logical screen into an output of any size and maps points back to it. windowToLogical
 * scales a window point to output pixels, takes the bars from letterboxFor, and has
 * outputToLogical remove offset and scale.
 */
#include "platform/render/View.h"

#include <cmath>

namespace kip {

Letterbox letterboxFor(int outputWidth, int outputHeight) {
  Letterbox box;
  // An empty output keeps the default box, whose scale of 1 leaves outputToLogical a valid
  // divisor.
  if (outputWidth <= 0 || outputHeight <= 0) return box;
  const float wanted = static_cast<float>(kLogicalWidth) / kLogicalHeight;
  const float real = static_cast<float>(outputWidth) / static_cast<float>(outputHeight);
  if (std::fabs(wanted - real) < 0.0001f) {
    box.scale = static_cast<float>(outputWidth) / kLogicalWidth;
    box.width = outputWidth;
    box.height = outputHeight;
  } else if (wanted > real) {
    // Output is narrower than 16:9: bars above and below.
    box.scale = static_cast<float>(outputWidth) / kLogicalWidth;
    box.width = outputWidth;
    box.height = static_cast<int>(std::floor(kLogicalHeight * box.scale));
    // For a 960x600 output the scale is 0.5, the height 540 and y 30; an odd remainder puts the
    // extra pixel below.
    box.y = (outputHeight - box.height) / 2;
  } else {
    // Output is wider: bars left and right.
    box.scale = static_cast<float>(outputHeight) / kLogicalHeight;
    box.height = outputHeight;
    box.width = static_cast<int>(std::floor(kLogicalWidth * box.scale));
    box.x = (outputWidth - box.width) / 2;
  }
  return box;
}

Vec2 outputToLogical(const Letterbox& box, float outputX, float outputY) {
  const float x = (outputX - static_cast<float>(box.x)) / box.scale;
  const float yDown = (outputY - static_cast<float>(box.y)) / box.scale;
  // Flips the axis: the picture's top edge, yDown 0, becomes kLogicalHeight.
  return {x, kLogicalHeight - yDown};
}

Vec2 windowToLogical(int windowW, int windowH, int outputW, int outputH, float x, float y) {
  // A window size of zero keeps the factor at 1 instead of dividing by it.
  const float toOutputX = windowW > 0 ? static_cast<float>(outputW) / static_cast<float>(windowW) : 1.0f;
  const float toOutputY = windowH > 0 ? static_cast<float>(outputH) / static_cast<float>(windowH) : 1.0f;
  return outputToLogical(letterboxFor(outputW, outputH), x * toOutputX, y * toOutputY);
}

}  // namespace kip
