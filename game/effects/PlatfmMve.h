#pragma once
// Puts its object where a marker stands (z included) as the scene starts, so a designer can place
// a piece by its marker.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class PlatfmMve : public kip::Component {
 public:
  kip::ObjectRef TargPs;

  void describe(kip::Describe& d) override;
  void start() override;
};
