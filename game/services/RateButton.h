#pragma once
// The button that invites the player to rate the game in the app store. It pulses until it has
// been pressed once ("PlayCounter" remembers that for good); a press clicks, and 1 s of game time
// later the game's own page in the store opens.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class RateButton : public kip::Component {
 public:
  kip::TemplateRef Audio_Button;  // the click sound, created on every press

  void describe(kip::Describe& d) override;
  void start() override;
  // For the button's click.
  void buttonPress();

  // The store page: the build's store host and package identifier (KIP_STORE_HOST, KIP_PACKAGE_ID).
  static std::string storePage();

 private:
  void Ratnow();
};
