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
  // The waits, whole seconds in play, both ends drawn: before the first coin, then between
  // coins. Each stage sets its own; later rounds shorten them all.
  int fstTmMin = 7;
  int fstTmMax = 9;
  int nxtTmMin = 20;
  int nxtTmMax = 22;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operations: the effect, and the coin that follows it.
  void FXapp();
  void SpnNw();

 private:
  float drawWait(int lo, int hi);

  float Tmr = 0.0f;
  float nxtSpnTm = 0.0f;
  kip::ObjectRef thsSpnPosit;
  int rndInt = 0;
};
