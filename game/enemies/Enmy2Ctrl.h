#pragma once
// The bouncing enemy: launched diagonally at birth, it flies about the arena on its body alone,
// pushed off every border and platform it hits, kicked along its own way whenever it flies
// nearly level, and held between a lowest and a highest speed.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Body;
}

class Enmy2Ctrl : public kip::Component {
 public:
  // Settings.
  float nmlSpd = 0;
  float bigSpd = 0;
  float kckSpd = 0;
  bool lnchDirec = false;
  float mxVelty = 0;
  float mnVelty = 0;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void fixedUpdate() override;
  void onContactBegin(kip::Object& other) override;

  void Launcher();

 private:
  kip::Body* rigbdy = nullptr;
  float rndLnchDirec = 0;
};
