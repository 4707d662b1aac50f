#pragma once
// The pressed look of an on-screen button: while a finger or the mouse button is held down on it,
// it sinks a little and darkens, so a tap on a phone can be seen to land.
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class BtnPrssd : public kip::Component {
 public:
  float prsdScal = 0.92f;  // scale while held, as a factor of the scale at the press
  float prsdDark = 0.7f;   // colour while held, as a factor of the colour at the press

  void describe(kip::Describe& d) override;
  void update() override;

 private:
  bool held = false;
  kip::Vec3 upScale;
  kip::Color upColor;
};
