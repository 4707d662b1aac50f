#pragma once
// The power ball's spawner: once the list-driven spawner has brought in two enemies, a ball is
// thrown in from the power spawn point now and then, down and to the left.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Body;
}

class PowerSpnManager : public kip::Component {
 public:
  kip::TemplateRef Prf_PwrObj;
  kip::ObjectRef spnPosi;
  float Spd = 0.0f;
  // The waits, whole seconds of play with two enemies in, both ends drawn: before the first ball,
  // then between balls. Each stage sets its own; later rounds shorten them all.
  int fstTmMin = 7;
  int fstTmMax = 9;
  int nxtTmMin = 30;
  int nxtTmMax = 34;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operation: the throw the clock makes when it fires.
  void launch();

 private:
  float drawWait(int lo, int hi);

  float spnTmr = 0.0f;
  kip::ObjectRef thsPwr;
  float nxtSpn = 0.0f;
  kip::Body* rigBdy = nullptr;  // the body of thsPwr; only used in the launch that made it
  int rndDiecSelcr = 0;
};
