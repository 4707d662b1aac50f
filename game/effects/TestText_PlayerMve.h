#pragma once
// Test aid: shows the vertical part of the player's last swipe in its own world text.
#include <string>

#include "platform/engine/Component.h"

class TestText_PlayerMve : public kip::Component {
 public:
  void update() override;
  // The shortest decimal text that reads back as the same float ("0", "0.70710677").
  static std::string toText(float value);
};
