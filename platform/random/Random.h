#pragma once
// The engine's random numbers. One seedable generator for the whole engine so that a headless run
// with the same seed draws the same numbers. The generator and the range mapping are written out here
// (not std::uniform_*_distribution) because those differ between standard libraries.
#include <cstdint>

namespace kip {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { reseed(seed); }

  void reseed(std::uint64_t seed) {
    // splitmix64 spreads a small seed over the whole state.
    std::uint64_t z = seed;
    for (auto& word : state_) {
      z += 0x9E3779B97F4A7C15ull;
      std::uint64_t x = z;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      word = x ^ (x >> 31);
    }
  }

  // xoshiro256** step.
  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Integer draw in [a, b): b is excluded. An empty range (b <= a) gives a.
  int range(int a, int b) {
    if (b <= a) return a;
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
    return static_cast<int>(a + static_cast<std::int64_t>(next() % span));
  }

  // Real draw in [a, b]: both ends can come out.
  float range(float a, float b) {
    const double unit = static_cast<double>(next() >> 11) / static_cast<double>((1ull << 53) - 1);
    return static_cast<float>(a + (static_cast<double>(b) - a) * unit);
  }

 // The whole state, to carry a game's random numbers on from the moment it began (a recording of
  // that game starts there).
  struct State {
    std::uint64_t words[4];
  };
  State state() const { return {{state_[0], state_[1], state_[2], state_[3]}}; }
  void setState(const State& s) {
    for (int i = 0; i < 4; ++i) state_[i] = s.words[i];
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4]{};
};

}  // namespace kip
