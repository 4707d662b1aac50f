#pragma once
// Speed of an enemy moved by a path-following agent: a slightly different top speed for each
// enemy at birth, so that a pack spreads out, and a full stop at a stage clear or a death.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class PathAgent;
}

class SpedCtrl : public kip::Component {
 public:
  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  void RndmMaxSpd();

 private:
  kip::PathAgent* aiPath = nullptr;
};
