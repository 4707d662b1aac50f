#pragma once
// The sound and motion settings of the title and the pause dialog: the music's and the effects'
// volumes in ten steps, and the reduce-motion switch. Each is stored ("MusicVolume",
// "EffectsVolume", 0 to 10; "ReduceMotion", 1 when set), so the next run starts as the player left
// it. The sound switch (MuteTgl, key "m") stays on top of both volumes.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class VolCtrl : public kip::Component {
 public:
  kip::ObjectRef musTxt;  // shows the music's volume
  kip::ObjectRef sfxTxt;  // shows the effects' volume
  kip::ObjectRef mtnTxt;  // says whether motion is reduced
  kip::TemplateRef SFX_ButtonPress;

  void describe(kip::Describe& d) override;
  void start() override;
  void musUp() { step(musVol, kMusicKey, +1); }
  void musDn() { step(musVol, kMusicKey, -1); }
  void sfxUp() { step(sfxVol, kEffectsKey, +1); }
  void sfxDn() { step(sfxVol, kEffectsKey, -1); }
  void tglMtn();

  static constexpr const char* kMusicKey = "MusicVolume";
  static constexpr const char* kEffectsKey = "EffectsVolume";
  static constexpr int kSteps = 10;

 private:
  void step(int& volume, const char* key, int by);
  void apply();
  int musVol = kSteps;
  int sfxVol = kSteps;
  bool rdcMtn = false;
};
