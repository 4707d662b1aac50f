#include "game/flow/VolCtrl.h"

#include <algorithm>
#include <string>

#include "game/effects/Motion.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {

int clampSteps(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, VolCtrl::kSteps)); }

}  // namespace

void VolCtrl::describe(kip::Describe& d) {
  d.setting("musTxt", musTxt).setting("sfxTxt", sfxTxt).setting("mtnTxt", mtnTxt);
  d.setting("SFX_ButtonPress", SFX_ButtonPress);
  d.state("musVol", musVol).state("sfxVol", sfxVol).state("rdcMtn", rdcMtn);
  d.operation("musUp", &VolCtrl::musUp).operation("musDn", &VolCtrl::musDn);
  d.operation("sfxUp", &VolCtrl::sfxUp).operation("sfxDn", &VolCtrl::sfxDn);
  d.operation("tglMtn", &VolCtrl::tglMtn);
}

void VolCtrl::start() {
  kip::Audio* audio = engine().audio();
  if (const kip::PreferenceStore* prefs = engine().preferences()) {
    // A value from a damaged or hand-edited store is read as the nearest step; the store itself
    // is only written when the player changes it.
    musVol = clampSteps(prefs->getInt(kMusicKey, kSteps));
    sfxVol = clampSteps(prefs->getInt(kEffectsKey, kSteps));
    rdcMtn = motion::reduced(engine());
  } else if (audio) {
    // Without a store the audio service remembers for the run.
    musVol = clampSteps(std::lround(audio->volume(kip::SoundKind::Music) * kSteps));
    sfxVol = clampSteps(std::lround(audio->volume(kip::SoundKind::Effects) * kSteps));
  }
  apply();
}

void VolCtrl::step(int& volume, const char* key, int by) {
  volume = clampSteps(volume + by);
  if (kip::PreferenceStore* prefs = engine().preferences()) prefs->setInt(key, volume);
  apply();
  // The click is an effect: heard at the effects' new volume, it says how loud they are now.
  engine().instantiate(SFX_ButtonPress);
}

void VolCtrl::tglMtn() {
  rdcMtn = !rdcMtn;
  if (kip::PreferenceStore* prefs = engine().preferences()) prefs->setInt(motion::kReduceMotionKey, rdcMtn ? 1 : 0);
  apply();
  engine().instantiate(SFX_ButtonPress);
}

void VolCtrl::apply() {
  if (kip::Audio* audio = engine().audio()) {
    audio->setVolume(kip::SoundKind::Music, static_cast<float>(musVol) / kSteps);
    audio->setVolume(kip::SoundKind::Effects, static_cast<float>(sfxVol) / kSteps);
  }
  if (musTxt) musTxt->setText(std::to_string(musVol));
  if (sfxTxt) sfxTxt->setText(std::to_string(sfxVol));
  if (mtnTxt) mtnTxt->setText(rdcMtn ? "MOTION: REDUCED" : "MOTION: FULL");
}
