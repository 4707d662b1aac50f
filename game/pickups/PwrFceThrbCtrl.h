#pragma once
// Marks the power face. It does nothing of its own: the face's warning and its end are PwrFceLfe's.
#include "platform/engine/Component.h"

class PwrFceThrbCtrl : public kip::Component {
 public:
  void start() override {}
  void update() override {}
};
