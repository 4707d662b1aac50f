#pragma once
// The homing mover: slides its enemy straight at the point where it last saw the player, and
// looks again every 2 s. It moves the object itself, not through the body, so platforms do not
// stop it.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Body;
}

class Enemy0_Ctrl : public kip::Component {
 public:
  // Settings.
  float LookIntvl = 0;  // time since the last look; the scene value is where the count starts
  float mveSpd = 1;     // world units per second

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  void FndPlyr();

 private:
  kip::ObjectRef plyr;
  kip::Body* rigBdy = nullptr;  // not used: the homer moves its object, not its body
  kip::Vec2 currPos;
  kip::Vec2 plyrPos;
  float PlyrFndTmr = 0;
  float step = 0;
};
