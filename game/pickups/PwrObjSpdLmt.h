#pragma once
// On the power ball: it passes through everything for its first second, so that it clears the
// spawn point's surroundings before it bounces or can be taken, and it never goes faster than 6.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Body;
class Collider;
}  // namespace kip

class PwrObjSpdLmt : public kip::Component {
 public:
  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operation: the ball becomes solid.
  void EbleCol();

 private:
  kip::Body* rigBdy = nullptr;
  kip::Collider* colli = nullptr;
};
