/*
 * Deactivates its object at start unless the engine reports a developer run.
 */
#include "game/flow/DevOnly.h"

#include "platform/engine/Engine.h"

void DevOnly::describe(kip::Describe&) {}

void DevOnly::start() {
  if (!engine().developerRun()) object().setActive(false);
}
