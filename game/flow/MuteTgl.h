#pragma once
// The sound switch: key "m" or its button mutes and unmutes every sound of the game. The choice
// is stored ("Muted") so the next run starts the way the player left it.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MuteTgl : public kip::Component {
 public:
  kip::ObjectRef sndOnIcn;   // shown while the sound is on
  kip::ObjectRef sndOffIcn;  // shown while muted
  kip::TemplateRef SFX_ButtonPress;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void tglMute();

  static constexpr const char* kMutedKey = "Muted";

 private:
  void apply();
  bool muted = false;
};
