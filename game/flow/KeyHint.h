#pragma once
// On a text that names keys (Esc, M, F11): shown only once the player is known to have a
// keyboard, from the start on a desktop, after the first key press on a phone. Hidden, it keeps
// its place and only folds flat, so it goes on watching for the keyboard.
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class KeyHint : public kip::Component {
 public:
  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

 private:
  void show(bool on);
  bool shown = true;
  kip::Vec3 scale{1, 1, 1};  // the text's own scale, while shown
};
