#pragma once
// The bonus coin: it shrinks away 13 s after it came, and once it has touched a platform it walks
// along, turned back by the side borders and stopped by the bonus walls.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Body;
}

class BnsObj : public kip::Component {
 public:
  float mveSpd = 0.0f;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void onContactBegin(kip::Object& other) override;

 private:
  kip::Body* rigBdy = nullptr;
  int rndInt = 0;
  bool isMvingRgt = false;
  bool isMvingLft = false;
};
