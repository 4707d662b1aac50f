// Audio without a device, for tests and headless runs: sources keep their states, and a one-shot
// ends once it has been playing for its length of update() time.
#include "platform/audio/Audio.h"

namespace kip {

namespace {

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

  bool soundFinished(Source& source, double dtSeconds) override { return playedOut(source, dtSeconds); }
};

}  // namespace

std::unique_ptr<Audio> makeHeadlessAudio(const SoundBank& bank) {
  return std::make_unique<HeadlessAudio>(bank);
}

}  // namespace kip
