#pragma once
// Kip squashes when he lands from a fall and springs back: carried by the player's template. The
// squash is drawn only (the object's look), so his body, colliders and position never change.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Object;
}

class LndSqsh : public kip::Component {
 public:
  float amt = 0.28f;   // how much wider (and flatter) at the deepest
  float tme = 0.18f;   // seconds for the squash and the spring back
  float hlfHt = 0.3f;  // world units from his centre to his feet: the squash keeps them down
  float minFll = 1.0f; // world units a second: slower landings do not squash

  void describe(kip::Describe& d) override;
  void start() override;
  void fixedUpdate() override;
  void update() override;
  void onContactBegin(kip::Object& other) override;

 private:
  float lstVy = 0;  // vertical velocity before the last physics step
  float age = 0;
  bool sqshng = false;
};
