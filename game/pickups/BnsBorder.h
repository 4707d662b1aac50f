#pragma once
// A decoration that spins fast when it appears and slows down over 15 s.
#include "platform/engine/Component.h"

class BnsBorder : public kip::Component {
 public:
  void start() override;
};
