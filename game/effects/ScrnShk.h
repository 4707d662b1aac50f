#pragma once
// A short shake of the whole stage as drawn: carried by the death object, so a death is felt as a
// knock. Only the picture moves (the engine's view shake); nothing in the world does, and the
// on-screen parts stay still so the score can be read through it. A scene that loads mid-shake
// starts still (the engine clears the shake with the scene).
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class ScrnShk : public kip::Component {
 public:
  float amt = 0.2f;   // world units at the start, dying away
  float tme = 0.35f;  // seconds of game time

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

 private:
  float age = 0;
  bool shkng = false;
};
