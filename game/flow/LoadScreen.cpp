#include "game/flow/LoadScreen.h"

#include "platform/engine/Engine.h"

void LoadScreen::describe(kip::Describe& d) {
  d.setting("sceneName", sceneName).setting("SFX_PressedButton", SFX_PressedButton);
  d.operation("loadScene", &LoadScreen::loadScene).operation("LodNw", &LoadScreen::LodNw);
}

void LoadScreen::loadScene() {
  // A delayed call on game time: pressed while the game stands still, the load waits for it.
  invoke("LodNw", 0.75);
  engine().instantiate(SFX_PressedButton);
  // No ease named: the tween library's default. The spring back starts from wherever the dip
  // has got to, since a new scale-by ends the running one.
  engine().tween(object(), kip::TweenKind::ScaleBy, {{"x", 0.8}, {"y", 0.8}, {"time", 0.2}});
  engine().tween(object(), kip::TweenKind::ScaleBy, {{"x", 1.2}, {"y", 1.2}, {"time", 0.2}, {"delay", 0.11}});
}

void LoadScreen::LodNw() {
  // An empty name would only fail at the end of the frame; a button without a target stays put.
  if (sceneName.empty()) return;
  engine().loadScene(sceneName);
}
