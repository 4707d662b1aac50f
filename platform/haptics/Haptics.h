#pragma once
// The vibration motor behind the engine's Haptics interface (platform/engine/Services.h): in a
// phone's browser the page's own navigator.vibrate (WebHaptics.cpp, the web build only); for
// tests and headless runs one that keeps what it was asked, able to vibrate or not as told. A
// desktop window has none: the game then offers no vibration setting.
#include <memory>
#include <vector>

#include "platform/engine/Services.h"

namespace kip {

class RecordedHaptics : public Haptics {
 public:
  explicit RecordedHaptics(bool canVibrate) : canVibrate_(canVibrate) {}
  bool canVibrate() const override { return canVibrate_; }
  // Kept only where a real motor would have buzzed.
  void vibrate(int ms) override;
  // Each buzz asked for, in milliseconds, in the order asked.
  const std::vector<int>& buzzes() const { return buzzes_; }

 private:
  bool canVibrate_;
  std::vector<int> buzzes_;
};

#ifdef __EMSCRIPTEN__
// The page's navigator.vibrate, through platform/web/pre.js (kipVibrate).
std::unique_ptr<Haptics> makeWebHaptics();
#endif

}  // namespace kip
