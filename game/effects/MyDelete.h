#pragma once
// Removes its object a fixed time after the object is created: effects, floating texts and
// sound objects carry it so that they clean up after themselves.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MyDelete : public kip::Component {
 public:
  float destroyTime = 0;

  void describe(kip::Describe& d) override;
  void start() override { destroyObject(); }
  void destroyObject();
};
