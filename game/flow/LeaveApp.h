/*
 * Keeps no state of its own; its one operation acts on the engine.
 */
#pragma once
// The quit button.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class LeaveApp : public kip::Component {
 public:
  void describe(kip::Describe& d) override;
  void leave();
};
