/*
 * Registers LodNw by name for the delayed call made at start; an empty scene name loads nothing.
 */
#include "game/flow/AutoLodScn.h"

#include "platform/engine/Engine.h"

void AutoLodScn::describe(kip::Describe& d) {
  d.setting("sceneName", sceneName).setting("dly", dly);
  d.operation("LodNw", &AutoLodScn::LodNw);
}

void AutoLodScn::LodNw() {
  if (sceneName.empty()) return;
  engine().loadScene(sceneName);
}
