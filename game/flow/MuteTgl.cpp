#include "game/flow/MuteTgl.h"

#include "game/services/PlyrName.h"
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
  // While the player types a name on the title, "m" is a letter of it.
  if (engine().input().keyPressed("m") && !PlyrName::nmeEdtng) tglMute();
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
