#pragma once
// Bounds on how often one caller may do something: a bucket of `burst` actions per key that
// refills at `perSecond`. Posts are bounded per player, sign-ins per address.
//
// RateLimiter keeps its buckets in the memory of one kip-board process. Processes that share a
// Redis store share their post buckets there instead (RedisRateLimiter), so a player gets one
// allowance however many processes serve it.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kip::board {

class Limiter {
 public:
  virtual ~Limiter() = default;
  // Takes one action from the key's bucket; false when it is empty.
  virtual bool allow(const std::string& key) = 0;
};

class RateLimiter final : public Limiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}

  bool allow(const std::string& key) override { return allow(key, Clock::now()); }
  bool allow(const std::string& key, Clock::time_point now);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
  };
  double perSecond_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kip::board
