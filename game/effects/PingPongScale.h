#pragma once
// A two-axis pulse that begins after a wait, so that a row of objects can pulse out of step.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class PingPongScale : public kip::Component {
 public:
  float xScale = 1;
  float yScale = 1;
  float speed = 1;  // seconds per leg of the pulse
  float delay = 0;

  void describe(kip::Describe& d) override;
  void start() override;
  void scalePingPong();
  void startScaling();
};
