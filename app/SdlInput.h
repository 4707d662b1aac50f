#pragma once
// The window's events turned into the engine's input for the coming frame: pointer, touches
// (also the primary button), keys by name, and the window's close button as a quit.
//
// With SDL_RenderSetLogicalSize in force, SDL already hands pointer events over in logical
// pixels of the letterboxed 1920x1080 view (y down), and touch positions normalised over that
// view, so only the flip to y up and the touch's scale are left to do here. A phone's rules for
// touches apply: the first finger down is the touch until it lifts (other fingers are ignored),
// and quick taps at one place count up, as a double tap does. A touch held while the window
// loses the focus is cancelled, since its lift may never be reported.
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/Math.h"

namespace kip {
class Audio;
class Engine;
class Input;
class Window;
}  // namespace kip

namespace app {

class SdlInput {
 public:
  // A tap follows the last one when it begins this soon after the last one lifted, this near it.
  static constexpr std::uint32_t kTapIntervalMs = 350;
  static constexpr float kTapDistance = 60;  // logical pixels

  // Takes every pending SDL event; those the window does not keep for itself go to the engine.
  // A frame takes them up to the primary button's press (or the first finger down), or up to a
  // loss of focus: the rest, such as a release or a regain in the same frame, wait for the next.
  void feed(kip::Engine& engine, kip::Window& window);
  // One event as SDL delivers it after the renderer's logical-size mapping; true if it asks to
  // quit. The audio, if any, is paused while the game is hidden.
  bool apply(const SDL_Event& event, kip::Input& input, kip::Audio* audio = nullptr);

  // SDL's event type for keys typed by something other than a keyboard (the web page's name
  // field, with the phone's own keyboard): user.code is the key, user.data1 non-null for down.
  // They press keys as a keyboard's do, but are no sign that the player has a keyboard.
  static Uint32 typedKeyEvent();

 private:
  struct Finger {
    SDL_TouchID device;
    SDL_FingerID id;
  };
  std::optional<Finger> primary_;
  // Events taken from SDL and not yet given to the engine: those after a press in one frame.
  std::vector<SDL_Event> pending_;
  // The last tap: where and when it began, when the finger lifted, and its count (0: no tap).
  kip::Vec2 lastTapAt_;
  std::uint32_t lastDownMs_ = 0;
  std::uint32_t lastLiftMs_ = 0;
  int lastTaps_ = 0;
};

}  // namespace app
