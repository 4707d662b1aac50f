#pragma once
// Posts per player: a bucket of `burst` posts that refills at `perSecond`. Kept in the memory of
// one kip-board process, so with several processes a player gets this allowance from each.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kip::board {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}

  // Takes one post from the player's bucket; false when it is empty.
  bool allow(std::int64_t player, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
  };
  double perSecond_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Bucket> buckets_;
};

}  // namespace kip::board
