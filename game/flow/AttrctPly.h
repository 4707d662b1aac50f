#pragma once
// The title's attract mode, the stage's side: created by the stage manager when the stage is the
// attract mode's. It plays the stage through an autoplay seeded from the engine's random numbers,
// feeding its presses as an input source of the engine (before each frame), and shows the sign
// that is its object's child. The first real press, touch or key takes the game back to the
// title; so do the attract game's game over and the clear of its last stage.
#include <optional>

#include "game/autoplay/Autoplay.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class AttrctPly : public kip::Component {
 public:
  // Settings.
  int maxStgs = 2;     // stages played before the title comes back
  float maxTm = 150;   // game seconds of one stage at most, should the play stall
  float bckDly = 3;    // seconds from the game over or the last clear to the title

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operations.
  void BckToTtl();

  // What the autoplay has done (tests).
  const game::Autoplay* autoplay() const { return plyr ? &*plyr : nullptr; }

 private:
  void feed();

  std::optional<game::Autoplay> plyr;
  bool ending = false;
  bool leaving = false;
};
