#pragma once
// Test aid of the test scene: drifts 2 units to the right and removes any "Enmy0" that enters
// its trigger zone, to check enemy removal by contact.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class TestMove : public kip::Component {
 public:
  void start() override;
  void onTriggerEnter(kip::Object& other) override;
};
