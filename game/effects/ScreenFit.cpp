/*
 * Estimates a text's width from its glyph count, then shifts its centre sideways between the
 * screen's edges and down below the HUD.
 */
#include "game/effects/ScreenFit.h"

#include <algorithm>

#include "platform/core/Screen.h"

namespace screenfit {

namespace {
constexpr float kScreenHalfWidth = kip::kLogicalWidth * 0.5f / kip::kLogicalPixelsPerUnit;
constexpr float kEdgeGap = 0.15f;
constexpr float kGlyphWidthPerSize = 0.62f;
}  // namespace

float textHalfWidth(const std::string& text, float size) {
  // Characters, not bytes: "…" is one glyph in three bytes.
  const auto glyphs = std::count_if(text.begin(), text.end(),
                                    [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return 0.5f * kGlyphWidthPerSize * size * static_cast<float>(glyphs);
}

kip::Vec3 keepOnScreen(kip::Vec3 at, const std::string& text, float size) {
  const float half = textHalfWidth(text, size);
  const float left = -kScreenHalfWidth + kEdgeGap + half, right = kScreenHalfWidth - kEdgeGap - half;
  // A text too wide for the screen makes left exceed right, which std::clamp does not allow, so it
  // is centred instead.
  at.x = left <= right ? std::clamp(at.x, left, right) : 0.0f;
  // Only ever lowers: at size 0.5 the centre stops at 4.4 − 0.15 − 0.25 = 4.0.
  at.y = std::min(at.y, kHudBottom - kEdgeGap - 0.5f * size);
  return at;
}

}  // namespace screenfit
