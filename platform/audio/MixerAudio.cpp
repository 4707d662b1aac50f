// Audio through SDL2_mixer. Every source, music included, plays as a chunk on its own mixer
// channel: SDL2_mixer's single music stream could not keep the stage tune paused while the
// power-mode tune plays, and channels pause and resume one by one.
#include <SDL.h>
#include <SDL_mixer.h>

#include <map>
#include <vector>

#include "platform/audio/TrackedAudio.h"
#include "platform/audio/Wav.h"

namespace kip {

namespace {

// Enough for a busy moment (several pickups, a jingle and two tunes) with room to spare.
constexpr int kChannels = 32;
// About 23 ms at 44.1 kHz: short enough that a pickup sounds with its frame.
constexpr int kBufferFrames = 1024;

// SDL2_mixer has one global mixer, so at most one MixerAudio may exist.
bool deviceInUse = false;

class MixerAudio final : public TrackedAudio {
 public:
  MixerAudio(const SoundBank& bank, bool endsOnGameClock)
      : TrackedAudio(bank), bank_(bank), endsOnGameClock_(endsOnGameClock) {}

  ~MixerAudio() override {
    if (!opened_) return;
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : chunks_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceInUse = false;
  }

  bool open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *error = std::string("no audio device: SDL could not start audio: ") + SDL_GetError();
      return false;
    }
    if (Mix_OpenAudio(kSampleRateHz, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
      *error = std::string("no audio device: SDL2_mixer could not open one: ") + Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    opened_ = true;
    deviceInUse = true;
    Mix_AllocateChannels(kChannels);
    // Convert everything now, so a sound that the device cannot take is reported at start-up
    // rather than going quiet in the middle of a stage.
    for (const std::string& name : bank_.names()) {
      const std::vector<std::uint8_t> wav = encodeWav(*bank_.find(name));
      SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
      Mix_Chunk* chunk = stream ? Mix_LoadWAV_RW(stream, 1) : nullptr;
      if (!chunk) {
        *error = "sound '" + name + "': SDL2_mixer could not take it: " + Mix_GetError();
        return false;  // the destructor closes the device
      }
      chunks_.emplace(name, chunk);
    }
    return true;
  }

 protected:
  bool startSound(Source& source, std::string* error) override {
    auto it = chunks_.find(source.sound->name);
    if (it == chunks_.end()) {
      *error = "sound '" + source.sound->name + "' was not prepared for the device";
      return false;
    }
    const int channel = Mix_PlayChannel(-1, it->second, source.loop ? -1 : 0);
    if (channel < 0) {
      *error = "cannot play sound '" + source.sound->name + "': " + Mix_GetError();
      return false;
    }
    // The mixer only hands out a channel that has gone quiet, so whatever source last had it
    // finished after the last update(); without this it would look alive forever. On the game's
    // clock, the clock alone says when a sound ends.
    if (!endsOnGameClock_)
      for (auto other = sources_.begin(); other != sources_.end();) {
        other = other->second.channel == channel ? sources_.erase(other) : std::next(other);
      }
    source.channel = channel;
    source.elapsedSeconds = 0.0;
    return true;
  }

  void pauseSound(Source& source) override { Mix_Pause(source.channel); }
  void resumeSound(Source& source) override { Mix_Resume(source.channel); }
  void stopSound(Source& source) override { Mix_HaltChannel(source.channel); }
  bool soundFinished(Source& source, double dtSeconds) override {
    if (!endsOnGameClock_) return Mix_Playing(source.channel) == 0;
    if (source.loop) return false;
    source.elapsedSeconds += dtSeconds;
    return source.elapsedSeconds + 1e-9 >= source.sound->durationSeconds();
  }
  // Every channel: a sound started later on any of them keeps the channel's volume.
  void applyMute(bool muted) override { Mix_Volume(-1, muted ? 0 : MIX_MAX_VOLUME); }

 private:
  static constexpr int kSampleRateHz = 44100;

  const SoundBank& bank_;
  std::map<std::string, Mix_Chunk*, std::less<>> chunks_;
  bool opened_ = false;
  bool endsOnGameClock_ = false;
};

}  // namespace

std::unique_ptr<Audio> makeMixerAudio(const SoundBank& bank, std::string* error, bool endsOnGameClock) {
  std::string ignored;
  if (!error) error = &ignored;
  if (deviceInUse) {
    *error = "an audio device is already open; SDL2_mixer allows one at a time";
    return nullptr;
  }
  auto audio = std::make_unique<MixerAudio>(bank, endsOnGameClock);
  if (!audio->open(error)) return nullptr;
  error->clear();
  return audio;
}

}  // namespace kip
