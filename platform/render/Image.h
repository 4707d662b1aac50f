#pragma once
// Plain RGBA pixels: what a sprite is made of and what a captured frame turns into.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"

namespace kip {

struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  constexpr bool operator==(const Rgba8&) const = default;
};

// Colour components 0..1 to bytes; out-of-range values clamp rather than wrap.
inline std::uint8_t toByte(float component) {
  if (!(component > 0.0f)) return 0;  // also catches NaN
  return static_cast<std::uint8_t>(std::lround(std::min(component, 1.0f) * 255.0f));
}
inline Rgba8 toRgba8(Color c) { return {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}; }

// Row-major, top row first.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<Rgba8> pixels;

  // Outside the image reads as transparent black, so probing near an edge never faults.
  Rgba8 at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

}  // namespace kip
