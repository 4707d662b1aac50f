#pragma once
// Music manager. For now only its request flags exist: the stage manager, the player and the
// bonus dialog raise them; the manager that plays the tunes comes with the music work.
#include "platform/engine/Component.h"

class MusManager : public kip::Component {
 public:
  static inline bool plyClrMusic = false;
  static inline bool plyPwrActvMusic = false;
  static inline bool Sta_freBmbBnsMusic = false;
};
