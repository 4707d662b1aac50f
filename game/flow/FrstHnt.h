#pragma once
// The first-play hint on Stage1: in a player's first game, until Kip's first fling, a hand shows
// the drag from Kip toward the lit bomb and a marker bobs over the lit bomb, with two short lines
// of text. The first fling is remembered as the stored preference "FirstFling", so the hint never
// comes back for that data folder; the attract mode never shows it.
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class FrstHnt : public kip::Component {
 public:
  static constexpr const char* kPrefKey = "FirstFling";

  kip::ObjectRef hand;     // the animated hand
  kip::ObjectRef litMark;  // bobs over the lit bomb
  kip::ObjectRef dragTxt;  // "drag, then let go"
  kip::ObjectRef litTxt;   // "take the lit bomb first!"
  float drgLen = 2.4f;     // world units the hand drags
  float drgTme = 1.4f;     // seconds of one drag, pause included

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  bool showing() const { return on; }

 private:
  void finish(bool remember);
  bool on = false;
};
