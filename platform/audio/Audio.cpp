/*
 * Defines Audio's destructor out of line and names source states in lower case, with "unknown" for
 * other values.
 */
#include "platform/audio/Audio.h"

namespace kip {

Audio::~Audio() = default;

const char* toString(SourceState state) {
  switch (state) {
    case SourceState::Playing: return "playing";
    case SourceState::Paused: return "paused";
    case SourceState::Stopped: return "stopped";
  }
  return "unknown";
}

}  // namespace kip
