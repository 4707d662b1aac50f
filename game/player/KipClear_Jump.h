#pragma once
// The stage-clear Kip: bounces up and down in Kip's place until the stage is left.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class KipClear_Jump : public kip::Component {
 public:
  float yAmnt = 0;  // height of one upward leg, world units
  float tme = 0;    // duration of one leg, seconds

  void describe(kip::Describe& d) override;
  void start() override;
};
