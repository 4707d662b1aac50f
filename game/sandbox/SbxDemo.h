#pragma once
// The Sandbox scene's demo: a per-frame spin, a repeating delayed call that drops a crate from a
// template, a tween that pops it in, and its destruction a few seconds later. Level designers use
// the scene to see the engine's pieces at work.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class SbxDemo : public kip::Component {
 public:
  kip::ObjectRef spinner;   // turned a little every frame
  kip::TemplateRef crate;   // dropped by the delayed call
  float dropEvery = 1.5f;   // seconds between crates
  float crateLife = 4.0f;   // seconds before a crate goes
  float spinSpeed = 90.0f;  // degrees per second

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void Drop();

 private:
  int dropped = 0;
};
