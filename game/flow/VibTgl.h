#pragma once
// The vibration switch on the title, beside the sound settings: "VIBRATION: ON" or "OFF",
// stored as "Vibration" so the next run starts as the player left it (game/effects/Vibration.h).
// Only a device that can vibrate gets it: the button is made from its template then, and on any
// other device nothing of it exists, so a game there is the same object for object.
//
// The title only, not the pause dialog: a game posted online is replayed without a vibration
// motor, and a tap on a button the replay lacks would land in the game as a fling.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class VibTgl : public kip::Component {
 public:
  kip::TemplateRef Prf_VibBtn;  // the switch's button, its label the text of a child
  kip::TemplateRef SFX_ButtonPress;

  void describe(kip::Describe& d) override;
  void start() override;
  void tglVib();

 private:
  void apply();
  bool vibOn = true;
  kip::ObjectRef vibBtn;
  kip::ObjectRef vibTxt;
};
