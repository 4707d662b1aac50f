#pragma once
// Colour cycling: after a wait, the object's sprite, world text, UI text or UI image swings back
// and forth between two colours, a full cycle every 2 s. The phase comes from the game clock, so
// every object cycling between the same two colours blinks in step.
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class ColorLp : public kip::Component {
 public:
  kip::Color col0;
  kip::Color col1;
  bool isNotUI = false;   // the sprite
  bool isTextUI = false;  // the UI text
  bool isTxt = false;     // the world text
  float dly = 0;
  bool cnLrp = false;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void Staart();

  // The triangle wave of the clock: 0 at even seconds, 1 at odd ones.
  static float phase(double gameTime);

 private:
  void apply(const kip::Color& c);
  kip::Color lerpedColor{0, 0, 0, 0};  // what the next frame shows; transparent black at first
};
