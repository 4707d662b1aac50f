#pragma once
// The implementations of the engine's sound interface (Audio, in platform/engine/Services.h).
// Sounds come from a SoundBank, which must outlive every Audio made from it.
#include <memory>
#include <string>

#include "platform/engine/Services.h"

namespace kip {

class SoundBank;

// No device: keeps every source's state and advances one-shots by update() time.
std::unique_ptr<Audio> makeHeadlessAudio(const SoundBank& bank);

// Opens the audio device through SDL2_mixer and converts every sound of the bank for it.
// Returns nullptr and fills *error when there is no device, or when a device is already open
// (SDL2_mixer has one global mixer).
// With `endsOnGameClock`, a one-shot counts as ended once update() time has run its length, as
// headless, whatever the device does: a recorded game then sees its sounds end on the frames a
// headless replay of it does.
std::unique_ptr<Audio> makeMixerAudio(const SoundBank& bank, std::string* error, bool endsOnGameClock = false);

}  // namespace kip
