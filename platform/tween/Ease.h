#pragma once
// Easing curves for tweens. Scene data names a curve by its number, so the order of this enum is
// part of the data format: append, never reorder.
#include <optional>

namespace kip {

enum class Ease : int {
  InQuad = 0, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InSine, OutSine, InOutSine,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  Linear,
  Spring,
  InBounce, OutBounce, InOutBounce,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  Punch,
};

constexpr int kEaseCount = 33;

// The curve with this number, or nothing when the number names no curve (scene data is checked
// with this before anything is cast).
std::optional<Ease> easeFromNumber(int number);

// The value at progress t (clamped to 0..1; NaN counts as 0) of a curve running from start to end.
// Every curve gives exactly start at t = 0 and exactly end at t = 1.
//
// Punch is the exception: it is a shake, not a move. It returns an offset of amplitude
// (end - start) that is 0 at t = 0 and t = 1, reaches the full amplitude early and dies away;
// the caller adds it to the value it shakes around.
float easeValue(Ease ease, float start, float end, float t);

}  // namespace kip
