#pragma once
// The bonus coin's spawner: a clock that runs only while the player is in play, an appearance
// effect at one of two spawn points, and the coin itself a moment later.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class BnsSpnManager : public kip::Component {
 public:
  kip::TemplateRef Prf_BnsObj;
  kip::ObjectRef spnPosit0;
  kip::ObjectRef spnPosit1;
  kip::TemplateRef FX_BnsApp;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operations: the effect, and the coin that follows it.
  void FXapp();
  void SpnNw();

 private:
  float Tmr = 0.0f;
  float nxtSpnTm = 0.0f;
  kip::ObjectRef thsSpnPosit;
  int rndInt = 0;
};
