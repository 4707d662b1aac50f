#pragma once
// Copies of one real game's recording that are not repeats of each other, for the benchmarks:
// kip-board refuses a recording posted twice, and a load of verified posts needs many.
#include <cstdint>
#include <string>

namespace kip::testkit {

// The recording with another date line, sealed again (FNV-1a 64 over what precedes the end
// line), so it replays as before and its hash is its own.
std::string redatedRecording(const std::string& text, long long clock);

// Many such copies, packed as a post carries them (kip::board::packRecording's form: a zlib
// stream in base64), fast enough for a load test to make one a post: the parts that never change
// are compressed once, and each copy compresses only its date and end lines, joined to them at
// full-flush points, with the checksums carried over.
class RecordingCopies {
 public:
  // Throws std::runtime_error when the text has no date line or end line.
  explicit RecordingCopies(const std::string& text);
  std::string packed(long long clock) const;

 private:
  std::string text_;
  std::string head_, middle_;            // before the date line; between it and the end line
  std::string headPacked_, middlePacked_;  // each alone as raw deflate, ended by a full flush
  unsigned long headAdler_ = 0, middleAdler_ = 0;
  std::uint64_t headSeal_ = 0;           // the seal's FNV-1a state after the head
};

}  // namespace kip::testkit
