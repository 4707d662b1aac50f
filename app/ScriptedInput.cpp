/*
 * Compares the event's verb with each known one in turn and makes the matching call on the engine
 * or its input; an unknown verb does nothing. Targets are looked up by name or tag when the event
 * is applied, and one that is not found is passed over silently.
 */
#include "app/ScriptedInput.h"

#include "platform/engine/Engine.h"
#include "platform/render/View.h"

namespace app {

void applyInputEvent(kip::Engine& engine, const kip::InputEvent& e) {
  kip::Input& in = engine.input();
  const std::string& v = e.verb;
  if (v == "press") in.pressPrimary(e.position);
  else if (v == "release") in.releasePrimary(e.position);
  else if (v == "move") in.movePointer(e.position);
  else if (v == "press2") in.pressSecondary();
  else if (v == "release2") in.releaseSecondary();
  else if (v == "touch-begin") in.touchBegin(e.position, e.taps);
  else if (v == "touch-move") in.touchMove(e.position);
  else if (v == "touch-end") in.touchEnd(e.position);
  else if (v == "touch-cancel") in.touchCancel();
  else if (v == "key-down") in.keyDown(e.names[0]);
  else if (v == "key-up") in.keyUp(e.names[0]);
  else if (v == "focus-lost") in.setFocused(false);
  else if (v == "focus-gained") in.setFocused(true);
  else if (v == "click") {
    // As a player would: a button that is not on screen (its object or a parent switched off)
    // cannot be pressed.
    kip::Object* o = engine.findByName(e.names[0]);
    if (o && o->activeInHierarchy()) engine.clickButton(*o);
  } else if (v == "warp") {
    if (kip::Object* o = engine.findWithTag(e.names[0])) {
      const kip::Vec2 w = kip::logicalToWorld(e.position);
      // The event gives only x and y, so the object keeps its own z.
      engine.teleport(*o, {w.x, w.y, o->position().z});
    }
  } else if (v == "call") {
    // Takes three names in order: object, component, operation. A missing object or component ends
    // the event here.
    if (kip::Object* o = engine.findByName(e.names[0]))
      if (kip::Component* c = o->findComponent(e.names[1])) c->callOperation(e.names[2]);
  }
}

}  // namespace app
