#pragma once
// A throb: its object swells and shrinks evenly on both axes, for ever.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MyThrb : public kip::Component {
 public:
  float scalAmt = 1;
  float tme = 1;

  void describe(kip::Describe& d) override;
  void start() override;
};
