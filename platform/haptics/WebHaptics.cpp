// The page's vibration: asked once whether the browser has it at all ('vibrate' in navigator),
// then each buzz handed to platform/web/pre.js, which leaves it out while the page is hidden.
#include <emscripten.h>

// EM_ASM's JavaScript names its arguments $0, $1, ...: no identifiers of ours.
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

#include "platform/haptics/Haptics.h"

namespace kip {

namespace {

class WebHaptics : public Haptics {
 public:
  WebHaptics() : canVibrate_(EM_ASM_INT({ return typeof navigator !== 'undefined' && 'vibrate' in navigator ? 1 : 0; }) != 0) {}
  bool canVibrate() const override { return canVibrate_; }
  void vibrate(int ms) override {
    if (!canVibrate_ || ms <= 0) return;
    EM_ASM({ if (Module.kipVibrate) Module.kipVibrate($0); }, ms);
  }

 private:
  bool canVibrate_;
};

}  // namespace

std::unique_ptr<Haptics> makeWebHaptics() { return std::make_unique<WebHaptics>(); }

}  // namespace kip
