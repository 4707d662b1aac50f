/*
 * The engine does the waiting: destroyTime is read once, when destroyObject runs.
 */
#include "game/effects/MyDelete.h"

#include "platform/engine/Engine.h"

void MyDelete::describe(kip::Describe& d) {
  d.setting("destroyTime", destroyTime);
  d.operation("destroyObject", &MyDelete::destroyObject);
}

void MyDelete::destroyObject() { engine().destroy(&object(), destroyTime); }
