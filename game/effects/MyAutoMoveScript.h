#pragma once
// Slides its object sideways, once, to the x of a marker placed in the scene: titles and panels
// that glide into place after a short wait.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MyAutoMoveScript : public kip::Component {
 public:
  kip::ObjectRef mveToVect;
  float tme = 1;
  float dely = 0;
  bool onlyMoveX = false;  // the only mode there is; off, the component does nothing

  void describe(kip::Describe& d) override;
  void start() override;
};
