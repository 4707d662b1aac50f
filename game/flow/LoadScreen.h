#pragma once
// A button that leads to another scene: it dips and springs back, clicks, and the scene loads
// 0.75 s after the press, whatever the animation has reached.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class LoadScreen : public kip::Component {
 public:
  std::string sceneName;
  kip::TemplateRef SFX_PressedButton;

  void describe(kip::Describe& d) override;
  void loadScene();
  void LodNw();
};
