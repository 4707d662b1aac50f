// The sound parts of objects: played when the object is first active, stopped when a looping
// or music object goes, and one-shots that remove themselves once played out.
#include "platform/engine/Engine.h"

namespace kip {

void Engine::startSounds(Object& root) {
  if (!root.activeInHierarchy()) return;
  if (root.sound_ && !root.sound_->source && audio_)
    root.sound_->source = audio_->play(root.sound_->sound, root.sound_->loop, root.sound_->music);
  for (Object* c : root.children_) startSounds(*c);
}

void Engine::stopSound(Object& o) {
  if (audio_ && o.sound_ && o.sound_->source) audio_->stop(o.sound_->source);
}

void Engine::pauseSound(Object& o) {
  if (audio_ && o.sound_ && o.sound_->source) audio_->pause(o.sound_->source);
}

void Engine::resumeSound(Object& o) {
  if (audio_ && o.sound_ && o.sound_->source) audio_->resume(o.sound_->source);
}

bool Engine::soundPlaying(Object& o) const {
  return audio_ && o.sound_ && o.sound_->source && audio_->state(o.sound_->source) == SourceState::Playing;
}

void Engine::updateSounds() {
  if (audio_) audio_->update(unscaledDeltaTime_);
  // Only the one-shots, by id; destroy() merely queues, so the list holds still meanwhile.
  for (Object* o : oneShots_) {
    if (o->destroyRequested_) continue;
    // Without an audio service a one-shot has nothing to wait for.
    if (!audio_ || !o->sound_->source || audio_->state(o->sound_->source) == SourceState::Stopped) destroy(o);
  }
  flushDestroys();
}

}  // namespace kip
