#pragma once
// The implementations of the engine's sound interface (Audio, in platform/engine/Services.h).
// Sounds come from a SoundBank, which must outlive every Audio made from it.
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/TrackedAudio.h"
#include "platform/engine/Services.h"

namespace kip {

class SoundBank;

// Audio whose device opens later, on a thread of its own; until then its sources are kept as
// the headless audio keeps them.
class LateAudio : public TrackedAudio {
 public:
  using TrackedAudio::TrackedAudio;
  // The first frame is shown: the device may open now.
  virtual void openDevice() = 0;
  // Sounds go to the device (it opened, and an update() since has seen it).
  virtual bool onDevice() const = 0;
};

// No device: keeps every source's state and advances one-shots by update() time.
std::unique_ptr<Audio> makeHeadlessAudio(const SoundBank& bank);

// Opens the audio device through SDL2_mixer, now, and converts every sound of the bank (which is
// synthesized) for it. Returns nullptr and fills *error when there is no device, when the bank
// has no samples yet, or when a device is already open (SDL2_mixer has one global mixer).
// With `endsOnGameClock`, a one-shot counts as ended once update() time has run its length, as
// headless, whatever the device does: a recorded game then sees its sounds end on the frames a
// headless replay of it does.
std::unique_ptr<Audio> makeMixerAudio(const SoundBank& bank, std::string* error, bool endsOnGameClock = false);

// The same without waiting: once openDevice() is called, the audio's own thread synthesizes the
// bank and opens the device. Failing that, `noSound` is told why from update() on the
// caller's thread, and the sounds go on being kept without a device. A mute set before then
// holds once the device is live. `endsOnGameClock` as for makeMixerAudio. On a web page, which
// has no threads, openDevice() does that work itself before it returns. `aroundOpen`, when
// given, runs the search for a device (the sound libraries under SDL print lines of their own
// while they look for one that is not there; the runner keeps them off a player's terminal).
using AroundOpen = std::function<void(const std::function<void()>& open)>;
std::unique_ptr<LateAudio> startMixerAudio(SoundBank& bank, std::function<void(const std::string&)> noSound,
                                           bool endsOnGameClock = false, AroundOpen aroundOpen = {});

}  // namespace kip
