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

void Input::pressPrimary(Vec2 p) {
  pointer_ = p;
  gestureClaimed_ = false;  // a new gesture: the buttons see it first
  primaryPressed_ = true;
  primaryHeld_ = true;
}

void Input::releasePrimary(Vec2 p) {
  pointer_ = p;
  primaryReleased_ = true;
  primaryHeld_ = false;
}

void Input::touchBegin(Vec2 p, int taps) {
  touches_.assign(1, Touch{p, TouchPhase::Began, taps < 1 ? 1 : taps});
  pressPrimary(p);
}

void Input::touchMove(Vec2 p) {
  if (touches_.empty()) return;
  Touch& t = touches_.front();
  t.position = p;
  if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
  pointer_ = p;
}

void Input::touchEnd(Vec2 p) {
  if (touches_.empty()) return;
  Touch& t = touches_.front();
  t.position = p;
  t.phase = TouchPhase::Ended;
  releasePrimary(p);
}

void Input::touchCancel() {
  if (touches_.empty()) return;
  touches_.front().phase = TouchPhase::Cancelled;
  primaryHeld_ = false;
}

void Input::keyDown(const std::string& name) {
  if (keysHeld_.insert(name).second) keysPressed_.insert(name);
}

void Input::keyUp(const std::string& name) { keysHeld_.erase(name); }

}  // namespace kip
