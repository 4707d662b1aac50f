/*
 * Logs requested buzzes in memory, driving no motor.
 */
#include "platform/haptics/Haptics.h"

namespace kip {

void RecordedHaptics::vibrate(int ms) {
  // Zero or negative lengths add no entry.
  if (canVibrate_ && ms > 0) buzzes_.push_back(ms);
}

}  // namespace kip
