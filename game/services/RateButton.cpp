/*
 * Starts a pulse on the button if no press has been stored yet, and opens the store page after a
 * press. start() reads the stored mark; buttonPress() sets it, creates the click sound and
 * schedules Ratnow(), which opens the address storePage() builds.
 */
#include "game/services/RateButton.h"

#include <cstdint>

#include "platform/engine/Engine.h"
#include "platform/prefs/Preferences.h"

namespace {
constexpr const char* kPlayCounterKey = "PlayCounter";
constexpr double kPulseScale = 1.03;
constexpr double kPulseTime = 0.7;
constexpr int kLinear = 21;
constexpr int kPingPong = 2;
constexpr double kOpenDelay = 1.0;
}  // namespace

void RateButton::describe(kip::Describe& d) {
  d.setting("Audio_Button", Audio_Button);
  d.operation("buttonPress", &RateButton::buttonPress).operation("Ratnow", &RateButton::Ratnow);
}

void RateButton::start() {
  const kip::Preferences* prefs = engine().preferences();
  const std::int64_t pressed = prefs ? prefs->getInt(kPlayCounterKey, 0) : 0;
  // Without a preferences store the mark reads 0, so the button pulses each time it starts.
  if (pressed != 0) return;
  // Grows to 103 % and back, without end; the depth axis is left alone.
  engine().tween(object(), kip::TweenKind::ScaleBy,
                 {{"x", kPulseScale}, {"y", kPulseScale}, {"time", kPulseTime}, {"easetype", kLinear}, {"looptype", kPingPong}});
}

void RateButton::buttonPress() {
  // The mark is written at the press, not when the page opens, so it holds even if the delayed
  // call does not come.
  if (kip::Preferences* prefs = engine().preferences()) prefs->setInt(kPlayCounterKey, 1);
  invoke("Ratnow", kOpenDelay);
  engine().instantiate(Audio_Button);
}

std::string RateButton::storePage() {
  return std::string("https://") + KIP_STORE_HOST + "/store/apps/details?id=" + KIP_PACKAGE_ID;
}

void RateButton::Ratnow() { engine().openUrl(storePage()); }
