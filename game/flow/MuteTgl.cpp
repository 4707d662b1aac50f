#include "game/flow/MuteTgl.h"

#include "platform/audio/Audio.h"
#include "platform/engine/Engine.h"
#include "platform/prefs/Preferences.h"

void MuteTgl::describe(kip::Describe& d) {
  d.setting("sndOnIcn", sndOnIcn).setting("sndOffIcn", sndOffIcn).setting("SFX_ButtonPress", SFX_ButtonPress);
  d.state("muted", muted);
  d.operation("tglMute", &MuteTgl::tglMute);
}

void MuteTgl::start() {
  // Without a store the audio service remembers for the run.
  if (kip::Preferences* prefs = engine().preferences()) muted = prefs->getInt(kMutedKey, 0) != 0;
  else if (engine().audio()) muted = engine().audio()->muted();
  apply();
}

void MuteTgl::update() {
  if (engine().input().keyPressed("m")) tglMute();
}

void MuteTgl::tglMute() {
  muted = !muted;
  if (kip::Preferences* prefs = engine().preferences()) prefs->setInt(kMutedKey, muted ? 1 : 0);
  apply();
  // Heard only when the sound comes back on: the click says it worked.
  engine().instantiate(SFX_ButtonPress);
}

void MuteTgl::apply() {
  if (engine().audio()) engine().audio()->setMuted(muted);
  if (sndOnIcn) sndOnIcn->setActive(!muted);
  if (sndOffIcn) sndOffIcn->setActive(muted);
}
