#pragma once
// A burst of sparks flying out of its object and falling away: carried by the effect made where a
// bomb is taken. The sparks are drawn by the component itself, not made as objects, so a burst
// adds nothing to the game: no objects, no ids, no physics.
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class BrstPrtcl : public kip::Component {
 public:
  int cnt = 12;          // sparks
  float spd = 4.0f;      // world units a second, the fastest spark
  float tme = 0.45f;     // seconds a spark lives
  float sz = 0.12f;      // world units, a spark's side at birth
  float grv = 9.0f;      // world units a second squared, pulling them down
  kip::Color clr0{1.0f, 0.85f, 0.4f, 1.0f};  // the sparks alternate between two colours
  kip::Color clr1{1.0f, 0.45f, 0.2f, 1.0f};

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void draw(kip::DrawList& out) const override;

  // Where spark `i` of `count` is `t` seconds after a burst from the origin, with the same
  // settings; what draw() shows, for tests.
  kip::Vec2 sparkOffset(int i, float t) const;

 private:
  float age = 0;
  bool live = false;
  kip::Vec3 from;
  std::vector<kip::Vec2> vel;  // each spark's start velocity
};
