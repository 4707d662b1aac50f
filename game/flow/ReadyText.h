#pragma once
// The ready banner: two texts and their backgrounds slide in to a marker as a stage starts, shake,
// and slide out again 3 s later, just as the player character enters. The stage manager asks for
// it again after each death that leaves lives (mveRdyTxt).
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class ReadyText : public kip::Component {
 public:
  kip::ObjectRef mveToVect;
  float tme = 0.5f;
  kip::ObjectRef topTxt;
  kip::ObjectRef bottomTxt;
  kip::ObjectRef topTxtBG;
  kip::ObjectRef bottomTxtBG;
  // Game flag: play the banner again.
  static inline bool mveRdyTxt = false;

  void describe(kip::Describe& d) override;
  void start() override { mveIntoScrn(); }
  void update() override;
  void mveIntoScrn();
};
