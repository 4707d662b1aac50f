#pragma once
// Values the effect components share: every effect moves and pulses at an even pace, so its
// tweens name the linear ease; the pulses run forward and back for as long as the object lives.
namespace effects {
inline constexpr int kLinear = 21;
inline constexpr int kPingPong = 2;
}  // namespace effects
