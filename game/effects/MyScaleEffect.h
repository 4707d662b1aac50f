#pragma once
// A scale effect set up by flags: an endless two-axis pulse, and/or a one-shot scale of x or of y
// to an absolute size after a wait (a bar that grows into place, a button that pops open).
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MyScaleEffect : public kip::Component {
 public:
  float time = 1;
  bool scalAll = false;
  bool scalOnlyX = false;
  bool scalOnlyY = false;
  float xScal = 1;  // pulse: x factor; one-shot: target x scale
  float yScal = 1;  // pulse: y factor; one-shot: target y scale
  float dly = 0;    // one-shots only

  void describe(kip::Describe& d) override;
  void start() override;
};
