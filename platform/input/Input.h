#pragma once
// The input state of one frame: what the game reads. Window events and input scripts both feed
// it through the same calls, so a scripted run sees exactly what a player's mouse or finger gives.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/input/InputScript.h"

namespace kip {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
  Vec2 position;  // logical pixels, y up
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 1;
};

class Input {
 public:
  // Called by the runner before the events of a new frame are fed: edges of the last frame go.
  void beginFrame();

  void movePointer(Vec2 p);
  void pressPrimary(Vec2 p);
  void releasePrimary(Vec2 p);
  void pressSecondary();
  void releaseSecondary();
  // The first touch; on a phone it is also the primary button.
  void touchBegin(Vec2 p, int taps);
  void touchMove(Vec2 p);
  void touchEnd(Vec2 p);
  void touchCancel();
  void keyDown(const std::string& name);
  void keyUp(const std::string& name);
  // The window has the player's attention (false: focus lost, minimised, app in the background).
  void setFocused(bool focused);

  // Told of every event fed, as the input-script event that would feed it (time left 0): a
  // recording writes them down. One observer; an empty one stops the telling.
  using Observer = std::function<void(const InputEvent&)>;
  void setObserver(Observer observer) { observer_ = std::move(observer); }
  // Off, events are fed but not told: the engine's input sources feed what a replay remakes.
  void setTelling(bool on) { telling_ = on; }

  bool primaryPressed() const { return primaryPressed_; }
  bool primaryReleased() const { return primaryReleased_; }
  bool primaryHeld() const { return primaryHeld_; }
  bool secondaryHeld() const { return secondaryHeld_; }
  Vec2 pointer() const { return pointer_; }
  const std::vector<Touch>& touches() const { return touches_; }
  // Asked by several components every frame, mostly while no key is down: no string is made.
  bool keyPressed(std::string_view name) const { return !keysPressed_.empty() && keysPressed_.contains(name); }
  bool keyHeld(std::string_view name) const { return !keysHeld_.empty() && keysHeld_.contains(name); }
  bool anyKeyPressed() const { return !keysPressed_.empty(); }
  bool focused() const { return focused_; }
  // The player has a keyboard: known from the start on a desktop, and on a touch device once
  // a key of one has been pressed (the window's input says so). Key hints show only then.
  bool keyboardKnown() const { return keyboardKnown_; }
  void setKeyboardKnown(bool known) { keyboardKnown_ = known; }

  // A press that lands on an on-screen button belongs to that button until its release: the
  // engine's buttons claim it, and whatever reads gestures (Kip's flight) leaves it alone.
  void claimGesture() { gestureClaimed_ = true; }
  bool gestureOnButton() const { return gestureClaimed_; }

 private:
  void tell(const char* verb, Vec2 p = {}, int taps = 1, const std::string* name = nullptr);
  void press(Vec2 p);
  void release(Vec2 p);

  Observer observer_;
  bool telling_ = true;
  bool primaryPressed_ = false;
  bool primaryReleased_ = false;
  bool primaryHeld_ = false;
  bool secondaryHeld_ = false;
  bool focused_ = true;
  bool keyboardKnown_ = true;
  bool gestureClaimed_ = false;
  Vec2 pointer_;
  std::vector<Touch> touches_;
  std::set<std::string, std::less<>> keysHeld_;
  std::set<std::string, std::less<>> keysPressed_;
};

}  // namespace kip
