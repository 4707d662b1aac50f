#pragma once
// Feeds one event of an input script to the engine: pointer, touch and key events go to the
// input state of the coming frame; click, warp and call act on the scene at once.
#include "platform/input/InputScript.h"

namespace kip {
class Engine;
}

namespace app {

void applyInputEvent(kip::Engine& engine, const kip::InputEvent& event);

}  // namespace app
