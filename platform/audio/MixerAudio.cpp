// Audio through SDL2_mixer. Every source, music included, plays as a chunk on its own mixer
// channel: SDL2_mixer's single music stream could not keep the stage tune paused while the
// power-mode tune plays, and channels pause and resume one by one.
//
// Opening the device and synthesizing the sounds take longer than showing the first frame, so
// the game's start does not wait for them: once the runner says the first frame is shown, a
// thread of its own synthesizes and opens the device. The thread is made only then, not made
// early to wait: the window's start reads its files through stdio, which takes a lock for every
// character as soon as a process has a second thread (X11's input-method tables alone cost some
// 4 ms more so). Until the device is live, sources are kept as the headless audio keeps them; then the tunes and loops
// that should be sounding start on the device (one-shots already under way play out silently).
#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/audio/Wav.h"
#include "platform/core/LateLibrary.h"

namespace kip {

namespace {

// Enough for a busy moment (several pickups, a jingle and two tunes) with room to spare.
constexpr int kChannels = 32;
// About 23 ms at 44.1 kHz: short enough that a pickup sounds with its frame.
constexpr int kBufferFrames = 1024;

// SDL2_mixer has one global mixer, so at most one MixerAudio may have the device.
std::atomic<bool> deviceInUse{false};

// SDL2_mixer, loaded when a device is first opened rather than with the program: it brings some
// thirty libraries (decoders, a MIDI synthesizer and theirs) that would otherwise be mapped and
// started before main, and nothing of it is needed before the first frame. Like the mixer it
// holds, it is one per process. A web page has no libraries to load: there SDL2_mixer is linked
// into the program, and these are its own functions.
struct MixerLibrary {
  static constexpr const char* kFile = "libSDL2_mixer-2.0.so.0";
  decltype(&Mix_OpenAudio) openAudio = nullptr;
  decltype(&Mix_CloseAudio) closeAudio = nullptr;
  decltype(&Mix_AllocateChannels) allocateChannels = nullptr;
  decltype(&Mix_LoadWAV_RW) loadWav = nullptr;
  decltype(&Mix_FreeChunk) freeChunk = nullptr;
  decltype(&Mix_PlayChannelTimed) playChannel = nullptr;
  decltype(&Mix_HaltChannel) haltChannel = nullptr;
  decltype(&Mix_Pause) pause = nullptr;
  decltype(&Mix_Resume) resume = nullptr;
  decltype(&Mix_Playing) playing = nullptr;
  decltype(&Mix_Volume) volume = nullptr;
  decltype(&Mix_VolumeChunk) volumeChunk = nullptr;
  std::string failure;  // why it could not be loaded; empty once it is

  static const MixerLibrary* get(std::string* error) {
    static const MixerLibrary library = [] {
      MixerLibrary l;
      static LateLibrary mixer({kFile});
      KIP_LATE_FUNCTION(mixer, l.openAudio, Mix_OpenAudio);
      KIP_LATE_FUNCTION(mixer, l.closeAudio, Mix_CloseAudio);
      KIP_LATE_FUNCTION(mixer, l.allocateChannels, Mix_AllocateChannels);
      KIP_LATE_FUNCTION(mixer, l.loadWav, Mix_LoadWAV_RW);
      KIP_LATE_FUNCTION(mixer, l.freeChunk, Mix_FreeChunk);
      KIP_LATE_FUNCTION(mixer, l.playChannel, Mix_PlayChannelTimed);
      KIP_LATE_FUNCTION(mixer, l.haltChannel, Mix_HaltChannel);
      KIP_LATE_FUNCTION(mixer, l.pause, Mix_Pause);
      KIP_LATE_FUNCTION(mixer, l.resume, Mix_Resume);
      KIP_LATE_FUNCTION(mixer, l.playing, Mix_Playing);
      KIP_LATE_FUNCTION(mixer, l.volume, Mix_Volume);
      KIP_LATE_FUNCTION(mixer, l.volumeChunk, Mix_VolumeChunk);
      l.failure = mixer.failure();
      return l;
    }();
    if (library.failure.empty()) return &library;
    *error = "no audio device: " + library.failure;
    return nullptr;
  }
};

class MixerAudio final : public LateAudio {
 public:
  // `bank` is synthesized before open(): at load, or by the audio thread of start().
  MixerAudio(const SoundBank& bank, bool endsOnGameClock)
      : LateAudio(bank), bank_(bank), endsOnGameClock_(endsOnGameClock) {}

  ~MixerAudio() override {
#ifndef __EMSCRIPTEN__
    if (worker_.joinable()) {
      stop_ = true;
      worker_.join();
    }
#endif
    if (!opened_) return;
    mix_->haltChannel(-1);
    for (auto& [name, chunk] : chunks_) mix_->freeChunk(chunk);
    mix_->closeAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceInUse = false;
  }

  // Opens the device and converts every sound for it, now.
  bool open(std::string* error) {
    if (deviceInUse.exchange(true)) {
      *error = "an audio device is already open; SDL2_mixer allows one at a time";
      return false;
    }
    mix_ = MixerLibrary::get(error);
    if (!mix_) {
      deviceInUse = false;
      return false;
    }
    int started = -1;
    int openedAudio = -1;
    const auto search = [&] {
      started = SDL_InitSubSystem(SDL_INIT_AUDIO);
      if (started == 0) openedAudio = mix_->openAudio(kSampleRateHz, AUDIO_S16SYS, 2, kBufferFrames);
    };
    if (aroundOpen_) aroundOpen_(search);
    else search();
    if (started != 0) {
      *error = std::string("no audio device: SDL could not start audio: ") + SDL_GetError();
      deviceInUse = false;
      return false;
    }
    if (openedAudio != 0) {
      *error = std::string("no audio device: SDL2_mixer could not open one: ") + Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      deviceInUse = false;
      return false;
    }
    opened_ = true;
    mix_->allocateChannels(kChannels);
    // Convert everything now, so a sound that the device cannot take is reported when the device
    // opens rather than going quiet in the middle of a stage.
    for (const std::string& name : bank_.names()) {
      const std::vector<std::uint8_t> wav = encodeWav(*bank_.find(name));
      SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
      Mix_Chunk* chunk = stream ? mix_->loadWav(stream, 1) : nullptr;
      if (!chunk) {
        *error = "sound '" + name + "': SDL2_mixer could not take it: " + Mix_GetError();
        return false;  // the destructor closes the device
      }
      chunks_.emplace(name, chunk);
    }
    return true;
  }

  void setAroundOpen(AroundOpen aroundOpen) { aroundOpen_ = std::move(aroundOpen); }

  void start(SoundBank& bank, std::function<void(const std::string&)> noSound) {
    noSound_ = std::move(noSound);
    lateBank_ = &bank;
  }

  void openDevice() override {
    SoundBank* bank = std::exchange(lateBank_, nullptr);
    if (!bank) return;
#ifdef __EMSCRIPTEN__
    // The page has no threads: the work is done here, between two frames.
    prepare(*bank);
#else
    worker_ = std::thread([this, bank] {
      prepare(*bank);
      // SDL keeps per-thread data (its error message) for a thread it did not make.
      SDL_TLSCleanup();
    });
#endif
  }

  bool onDevice() const override { return live_; }

  void update(double dtSeconds) override {
    if (!settled_ && done_.load(std::memory_order_acquire)) {
      settled_ = true;
#ifndef __EMSCRIPTEN__
      if (worker_.joinable()) worker_.join();
#endif
      if (ready_) goLive();
      else if (noSound_ && !error_.empty()) noSound_(error_);
    }
    TrackedAudio::update(dtSeconds);
  }

  void goLive() {
    live_ = true;
    // A mute and volumes set before the device opened hold from its first sound on.
    applyMute(muted());
    for (auto& [id, source] : sources_) {
      if (!source.loop && !source.music) continue;
      if (!playOnDevice(source, &error_)) continue;
      if (source.state == SourceState::Paused) mix_->pause(source.channel);
    }
  }

 protected:
  bool startSound(Source& source, std::string* error) override {
    source.channel = -1;
    source.elapsedSeconds = 0.0;
    return !live_ || playOnDevice(source, error);
  }

  void pauseSound(Source& source) override {
    if (source.channel >= 0) mix_->pause(source.channel);
  }
  void resumeSound(Source& source) override {
    if (source.channel >= 0) mix_->resume(source.channel);
  }
  void stopSound(Source& source) override {
    if (source.channel >= 0) mix_->haltChannel(source.channel);
  }
  // Before the device, and always on the game's clock, the clock alone says when a sound ends.
  bool soundFinished(Source& source, double dtSeconds) override {
    if (source.channel < 0 || endsOnGameClock_) return playedOut(source, dtSeconds);
    return mix_->playing(source.channel) == 0;
  }
  // Every channel: a sound started later on any of them keeps the channel's volume. Before the
  // device is live there is nothing to turn; goLive() applies the mute then.
  void applyMute(bool muted) override {
    if (live_) mix_->volume(-1, muted ? 0 : MIX_MAX_VOLUME);
  }
  // The kinds' volumes go on the sounds themselves (a chunk is one sound, and a sound is music or
  // an effect), so that the mute keeps the channels to itself and a sound starts at its volume:
  // set on the channel after it started, the device could mix a moment of it too loud.
  void applyVolume(SoundKind kind) override {
    if (!live_) return;
    for (auto& [id, source] : sources_)
      if (source.channel >= 0 && kindOf(source) == kind) setChunkVolume(source);
  }

 public:
  float level(SourceId id) const override {
    auto it = sources_.find(id);
    if (!live_ || it == sources_.end() || it->second.channel < 0) return TrackedAudio::level(id);
    auto chunk = chunks_.find(it->second.sound->name);
    if (chunk == chunks_.end()) return 0.0f;
    // What the mixer itself will apply: the channel's volume times the sound's.
    const float channel = static_cast<float>(mix_->volume(it->second.channel, -1)) / MIX_MAX_VOLUME;
    return channel * static_cast<float>(mix_->volumeChunk(chunk->second, -1)) / MIX_MAX_VOLUME;
  }

 protected:

 private:
  static constexpr int kSampleRateHz = 44100;

  // The late start's work: the samples, then the device. Its outcome is taken up by update().
  void prepare(SoundBank& bank) {
    std::string error;
    bool ok = !stop_ && bank.synthesize(&error, &stop_);
    ok = ok && !stop_ && open(&error);
    error_ = error;
    ready_ = ok;
    done_.store(true, std::memory_order_release);
  }

  bool playOnDevice(Source& source, std::string* error) {
    auto it = chunks_.find(source.sound->name);
    if (it == chunks_.end()) {
      *error = "sound '" + source.sound->name + "' was not prepared for the device";
      return false;
    }
    mix_->volumeChunk(it->second, volumeLevel(kindOf(source)));
    const int channel = mix_->playChannel(-1, it->second, source.loop ? -1 : 0, -1);
    if (channel < 0) {
      *error = "cannot play sound '" + source.sound->name + "': " + Mix_GetError();
      return false;
    }
    // The mixer only hands out a channel that has gone quiet, so whatever source last had it
    // finished after the last update(); without this it would look alive forever. On the game's
    // clock, the clock alone says when a sound ends.
    if (!endsOnGameClock_)
      for (auto other = sources_.begin(); other != sources_.end();) {
        other = other->second.channel == channel && &other->second != &source ? sources_.erase(other) : std::next(other);
      }
    source.channel = channel;
    return true;
  }

  int volumeLevel(SoundKind kind) const {
    return static_cast<int>(std::lround(volume(kind) * static_cast<float>(MIX_MAX_VOLUME)));
  }
  void setChunkVolume(const Source& source) {
    auto it = chunks_.find(source.sound->name);
    if (it != chunks_.end()) mix_->volumeChunk(it->second, volumeLevel(kindOf(source)));
  }

  const SoundBank& bank_;
  const MixerLibrary* mix_ = nullptr;  // set by open()
  std::map<std::string, Mix_Chunk*, std::less<>> chunks_;
  bool opened_ = false;  // written by whoever opens the device, read once it is done
  bool live_ = false;    // the main thread's: sources go to the device
  bool endsOnGameClock_ = false;

  // The late start (start()), and what it tells the main thread.
  SoundBank* lateBank_ = nullptr;  // not yet prepared
#ifndef __EMSCRIPTEN__
  std::thread worker_;
#endif
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  bool settled_ = false;  // the main thread's: update() has taken up the outcome
  bool ready_ = false;
  std::string error_;
  std::function<void(const std::string&)> noSound_;
  AroundOpen aroundOpen_;
};

}  // namespace

std::unique_ptr<Audio> makeMixerAudio(const SoundBank& bank, std::string* error, bool endsOnGameClock) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!bank.synthesized()) {
    *error = "the sounds were loaded without their samples; synthesize them first";
    return nullptr;
  }
  auto audio = std::make_unique<MixerAudio>(bank, endsOnGameClock);
  if (!audio->open(error)) return nullptr;
  audio->goLive();
  error->clear();
  return audio;
}

std::unique_ptr<LateAudio> startMixerAudio(SoundBank& bank, std::function<void(const std::string&)> noSound,
                                           bool endsOnGameClock, AroundOpen aroundOpen) {
  auto audio = std::make_unique<MixerAudio>(bank, endsOnGameClock);
  audio->setAroundOpen(std::move(aroundOpen));
  audio->start(bank, std::move(noSound));
  return audio;
}

}  // namespace kip
