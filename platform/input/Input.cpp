#include "platform/input/Input.h"

namespace kip {

void Input::beginFrame() {
  // A claimed gesture ends with the frame of its release (a cancelled touch has no release).
  if (primaryReleased_ || !primaryHeld_) gestureClaimed_ = false;
  primaryPressed_ = false;
  primaryReleased_ = false;
  keysPressed_.clear();
  // A touch that ended or was cancelled is reported for one frame, then it is gone; one that
  // did not move since the last frame is stationary.
  if (!touches_.empty()) {
    Touch& t = touches_.front();
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled)
      touches_.clear();
    else
      t.phase = TouchPhase::Stationary;
  }
}

void Input::tell(const char* verb, Vec2 p, int taps, const std::string* name) {
  if (!observer_ || !telling_) return;
  InputEvent e;
  e.verb = verb;
  e.position = p;
  e.taps = taps;
  if (name) e.names.push_back(*name);
  observer_(e);
}

void Input::movePointer(Vec2 p) {
  tell("move", p);
  pointer_ = p;
}

void Input::press(Vec2 p) {
  pointer_ = p;
  gestureClaimed_ = false;  // a new gesture: the buttons see it first
  primaryPressed_ = true;
  primaryHeld_ = true;
}

void Input::release(Vec2 p) {
  pointer_ = p;
  primaryReleased_ = true;
  primaryHeld_ = false;
}

void Input::pressPrimary(Vec2 p) {
  tell("press", p);
  press(p);
}

void Input::releasePrimary(Vec2 p) {
  tell("release", p);
  release(p);
}

void Input::pressSecondary() {
  tell("press2");
  secondaryHeld_ = true;
}

void Input::releaseSecondary() {
  tell("release2");
  secondaryHeld_ = false;
}

void Input::setFocused(bool focused) {
  tell(focused ? "focus-gained" : "focus-lost");
  focused_ = focused;
}

void Input::touchBegin(Vec2 p, int taps) {
  tell("touch-begin", p, taps < 1 ? 1 : taps);
  touches_.assign(1, Touch{p, TouchPhase::Began, taps < 1 ? 1 : taps});
  press(p);
}

void Input::touchMove(Vec2 p) {
  tell("touch-move", p);
  if (touches_.empty()) return;
  Touch& t = touches_.front();
  t.position = p;
  if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
  pointer_ = p;
}

void Input::touchEnd(Vec2 p) {
  tell("touch-end", p);
  if (touches_.empty()) return;
  Touch& t = touches_.front();
  t.position = p;
  t.phase = TouchPhase::Ended;
  release(p);
}

void Input::touchCancel() {
  tell("touch-cancel");
  if (touches_.empty()) return;
  touches_.front().phase = TouchPhase::Cancelled;
  primaryHeld_ = false;
}

void Input::keyDown(const std::string& name) {
  tell("key-down", {}, 1, &name);
  if (keysHeld_.insert(name).second) keysPressed_.insert(name);
}

void Input::keyUp(const std::string& name) {
  tell("key-up", {}, 1, &name);
  keysHeld_.erase(name);
}

}  // namespace kip
