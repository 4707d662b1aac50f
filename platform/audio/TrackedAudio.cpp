#include "platform/audio/TrackedAudio.h"

#include <cmath>
#include <cstdint>

namespace kip {

SourceId TrackedAudio::play(std::string_view sound, bool loop, bool music) {
  const SoundData* data = bank_.find(sound);
  if (!data) {
    lastError_ = "no sound named '" + std::string(sound) + "' in the sound bank";
    return kNoSource;
  }
  Source source;
  source.sound = data;
  source.loop = loop;
  source.music = music;
  if (!startSound(source, &lastError_)) return kNoSource;
  lastError_.clear();

  const SourceId id = nextId_;
  // Ids are never reused within a run; after four billion plays we wrap, skipping 0 ("none").
  nextId_ = nextId_ == UINT32_MAX ? 1 : nextId_ + 1;
  // Started first, then the old music stopped: if the new one cannot play, the old keeps going.
  if (music) stopOtherMusic(id);
  sources_[id] = source;
  return id;
}

void TrackedAudio::stopOtherMusic(SourceId keep) {
  for (auto it = sources_.begin(); it != sources_.end();) {
    Source& other = it->second;
    // A music held only by pauseAll() counts as playing: the game never paused it, and
    // resumeAll() must not bring back a second tune.
    const bool sounding = other.state == SourceState::Playing || other.pausedByPauseAll;
    if (it->first != keep && other.music && sounding) {
      stopSound(other);
      it = sources_.erase(it);
    } else {
      ++it;
    }
  }
}

void TrackedAudio::pause(SourceId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  Source& source = it->second;
  // Paused on purpose now, so a later resumeAll() must leave it alone.
  source.pausedByPauseAll = false;
  if (source.state != SourceState::Playing) return;
  pauseSound(source);
  source.state = SourceState::Paused;
}

void TrackedAudio::resume(SourceId id) {
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second.state != SourceState::Paused) return;
  Source& source = it->second;
  if (source.music) stopOtherMusic(id);
  resumeSound(source);
  source.state = SourceState::Playing;
  source.pausedByPauseAll = false;
}

void TrackedAudio::stop(SourceId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  stopSound(it->second);
  sources_.erase(it);
}

SourceState TrackedAudio::state(SourceId id) const {
  auto it = sources_.find(id);
  return it == sources_.end() ? SourceState::Stopped : it->second.state;
}

void TrackedAudio::update(double dtSeconds) {
  // A negative or broken frame time must not rewind or poison the clocks.
  if (!std::isfinite(dtSeconds) || dtSeconds < 0.0) dtSeconds = 0.0;
  for (auto it = sources_.begin(); it != sources_.end();) {
    Source& source = it->second;
    if (source.state == SourceState::Playing && soundFinished(source, dtSeconds)) {
      it = sources_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TrackedAudio::playedOut(Source& source, double dtSeconds) {
  // Frame times summed in floating point fall a hair short of the exact length; a sound that is
  // within a nanosecond of its end has ended.
  constexpr double kEndTolerance = 1e-9;
  const double length = source.sound->durationSeconds();
  source.elapsedSeconds += dtSeconds;
  if (source.loop) {
    // The remainder of one length: within a length the time is its own, and within two the
    // one subtraction is exact (what fmod gives), which is every frame but a rare long one.
    double& t = source.elapsedSeconds;
    if (t >= length) t = t < 2 * length ? t - length : std::fmod(t, length);
    return false;
  }
  return source.elapsedSeconds + kEndTolerance >= length;
}

void TrackedAudio::setVolume(SoundKind kind, float volume) {
  // NaN is no volume at all: the old one stays.
  if (!(volume == volume)) return;
  volumes_[index(kind)] = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
  applyVolume(kind);
}

float TrackedAudio::level(SourceId id) const {
  auto it = sources_.find(id);
  if (it == sources_.end() || muted_) return 0.0f;
  return volumes_[index(kindOf(it->second))];
}

void TrackedAudio::pauseAll() {
  for (auto& [id, source] : sources_) {
    if (source.state != SourceState::Playing) continue;
    pauseSound(source);
    source.state = SourceState::Paused;
    source.pausedByPauseAll = true;
  }
}

void TrackedAudio::resumeAll() {
  for (auto& [id, source] : sources_) {
    if (source.state != SourceState::Paused || !source.pausedByPauseAll) continue;
    resumeSound(source);
    source.state = SourceState::Playing;
    source.pausedByPauseAll = false;
  }
}

}  // namespace kip
