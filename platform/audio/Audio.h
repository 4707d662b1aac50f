#pragma once
// The game's sound service: play effects and music by name, pause and resume single sources or
// everything at once. Sounds come from a SoundBank, which must outlive every Audio made from it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kip {

class SoundBank;

// A playing (or paused) sound. 0 means "no source": what play() returns when it cannot play.
using SourceId = std::uint32_t;
inline constexpr SourceId kNoSource = 0;

enum class SourceState { Playing, Paused, Stopped };
const char* toString(SourceState state);

class Audio {
 public:
  virtual ~Audio();

  // Starts a sound. A music source is exclusive: starting one stops every other music source that
  // is playing. A paused music source is left paused, so a tune put on hold for an interlude
  // (the stage music during power mode) can be resumed afterwards.
  // Returns kNoSource, and sets lastError(), for an unknown sound or when nothing can play.
  virtual SourceId play(std::string_view sound, bool loop, bool music) = 0;

  // These ignore ids that are unknown or already stopped.
  virtual void pause(SourceId id) = 0;
  // Continues a paused source where it was paused. Resuming a music source stops any other
  // music source that is playing.
  virtual void resume(SourceId id) = 0;
  virtual void stop(SourceId id) = 0;

  // Stopped for ids that were never issued, were stopped, or have finished.
  virtual SourceState state(SourceId id) const = 0;

  // Once a frame: one-shots that have finished become Stopped here (headless: once they have
  // been playing for their duration of update() time; paused time does not count).
  virtual void update(double dtSeconds) = 0;

  // For the whole game going away (backgrounded, window hidden): pauses every playing source.
  // resumeAll() resumes only the sources pauseAll() paused; one the game paused stays paused.
  virtual void pauseAll() = 0;
  virtual void resumeAll() = 0;

  // Silences every sound, playing or to come, without changing any source's state.
  virtual void setMuted(bool muted) = 0;
  virtual bool muted() const = 0;

  // Why the last play() returned kNoSource; empty after a successful play().
  virtual const std::string& lastError() const = 0;
};

// No device: keeps every source's state and advances one-shots by update() time.
std::unique_ptr<Audio> makeHeadlessAudio(const SoundBank& bank);

// Opens the audio device through SDL2_mixer and converts every sound of the bank for it.
// Returns nullptr and fills *error when there is no device, or when a device is already open
// (SDL2_mixer has one global mixer).
std::unique_ptr<Audio> makeMixerAudio(const SoundBank& bank, std::string* error);

}  // namespace kip
