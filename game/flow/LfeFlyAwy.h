#pragma once
// The puff where a life icon goes out: it fades and floats upward.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class LfeFlyAwy : public kip::Component {
 public:
  float tme = 1;

  void describe(kip::Describe& d) override;
  void start() override;
};
