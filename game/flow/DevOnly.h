#pragma once
// On what only developers should meet (the title's test button): switched off at creation in a
// player's run, so a player never sees or taps it.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class DevOnly : public kip::Component {
 public:
  void describe(kip::Describe& d) override;
  void start() override;
};
