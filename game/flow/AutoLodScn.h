#pragma once
// Moves on to another scene by itself some seconds after its object comes on: the splash going on
// to the title, the game over going back to it when nobody presses the button.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class AutoLodScn : public kip::Component {
 public:
  std::string sceneName;
  float dly = 3;

  void describe(kip::Describe& d) override;
  void start() override { invoke("LodNw", dly); }
  void LodNw();
};
