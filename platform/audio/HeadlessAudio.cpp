// Audio without a device, for tests and headless runs: sources keep their states, and a one-shot
// ends once it has been playing for its length of update() time.
#include <cmath>

#include "platform/audio/TrackedAudio.h"

namespace kip {

namespace {

// Frame times summed in floating point fall a hair short of the exact length; a sound that is
// within a nanosecond of its end has ended.
constexpr double kEndTolerance = 1e-9;

class HeadlessAudio final : public TrackedAudio {
 public:
  using TrackedAudio::TrackedAudio;

 protected:
  bool startSound(Source& source, std::string*) override {
    source.elapsedSeconds = 0.0;
    return true;
  }
  void pauseSound(Source&) override {}
  void resumeSound(Source&) override {}
  void stopSound(Source&) override {}

  bool soundFinished(Source& source, double dtSeconds) override {
    const double length = source.sound->durationSeconds();
    source.elapsedSeconds += dtSeconds;
    if (source.loop) {
      source.elapsedSeconds = std::fmod(source.elapsedSeconds, length);
      return false;
    }
    return source.elapsedSeconds + kEndTolerance >= length;
  }
};

}  // namespace

std::unique_ptr<Audio> makeHeadlessAudio(const SoundBank& bank) {
  return std::make_unique<HeadlessAudio>(bank);
}

}  // namespace kip
