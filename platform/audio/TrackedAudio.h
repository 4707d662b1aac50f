#pragma once
// The bookkeeping both audio implementations share: which sources exist, their states, the
// one-music rule and pauseAll/resumeAll. A subclass only moves the actual sound along.
#include <map>
#include <string>
#include <string_view>

#include "platform/engine/Services.h"
#include "platform/audio/SoundBank.h"

namespace kip {

class TrackedAudio : public Audio {
 public:
  explicit TrackedAudio(const SoundBank& bank) : bank_(bank) {}

  SourceId play(std::string_view sound, bool loop, bool music) override;
  void pause(SourceId id) override;
  void resume(SourceId id) override;
  void stop(SourceId id) override;
  SourceState state(SourceId id) const override;
  void update(double dtSeconds) override;
  void pauseAll() override;
  void resumeAll() override;
  const std::string& lastError() const override { return lastError_; }
  void setMuted(bool muted) override {
    muted_ = muted;
    applyMute(muted);
  }
  bool muted() const override { return muted_; }
  void setVolume(SoundKind kind, float volume) override;
  float volume(SoundKind kind) const override { return volumes_[index(kind)]; }
  float level(SourceId id) const override;

 protected:
  struct Source {
    const SoundData* sound = nullptr;
    bool loop = false;
    bool music = false;
    SourceState state = SourceState::Playing;
    bool pausedByPauseAll = false;
    double elapsedSeconds = 0.0;  // headless: how far into the sound
    int channel = -1;             // mixer: the SDL2_mixer channel it plays on
  };

  // Starts the sound of `source`; false and *error when it cannot.
  virtual bool startSound(Source& source, std::string* error) = 0;
  virtual void pauseSound(Source& source) = 0;
  virtual void resumeSound(Source& source) = 0;
  virtual void stopSound(Source& source) = 0;
  // Called by update() for each playing source: true once a one-shot has come to its end.
  virtual bool soundFinished(Source& source, double dtSeconds) = 0;
  // Without a device: the source has played `dtSeconds` more, and a one-shot ends at its length.
  static bool playedOut(Source& source, double dtSeconds);
  // Turns the device's output down to nothing or back up; headless there is nothing to turn.
  virtual void applyMute(bool /*muted*/) {}
  // The volume of a kind changed; headless there is nothing to turn.
  virtual void applyVolume(SoundKind /*kind*/) {}
  static SoundKind kindOf(const Source& source) { return source.music ? SoundKind::Music : SoundKind::Effects; }
  static int index(SoundKind kind) { return kind == SoundKind::Music ? 0 : 1; }

  // Stopped sources are forgotten; state() reports an unknown id as Stopped.
  std::map<SourceId, Source> sources_;

 private:
  void stopOtherMusic(SourceId keep);

  const SoundBank& bank_;
  SourceId nextId_ = 1;
  std::string lastError_;
  bool muted_ = false;
  float volumes_[2] = {1.0f, 1.0f};
};

}  // namespace kip
