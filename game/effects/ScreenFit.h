#pragma once
// Texts the game puts beside things in play (a lit bomb's worth, the aim's "wait…") must be read
// whole: never past the screen's edges, never under the HUD's row along the top.
#include <string>

#include "platform/core/Math.h"

namespace screenfit {

// The bottom of the HUD's row along the top of the screen (world units): the pause button's
// plate reaches down to this.
inline constexpr float kHudBottom = 4.4f;

// Half the width a one-line text of `size` (its line height, world units) takes at most: our
// font's capitals and digits are at most this wide for their line height, spaces narrower, so it
// is never less than the text draws.
float textHalfWidth(const std::string& text, float size);

// `at` moved as little as it takes for a text centred on it to lie inside the screen and below
// the HUD, with a small gap.
kip::Vec3 keepOnScreen(kip::Vec3 at, const std::string& text, float size);

}  // namespace screenfit
