#pragma once
// The game-over summary: when the stage's game-over panel comes on, it fills the panel with the
// final score, the best, "NEW BEST!" with a little celebration when this game beat the best it
// started with (otherwise the "better luck next time" line), and the place the score takes on
// this device's leaderboard. The panel's own buttons play again or go to the title.
//
// It sits on an object of its own that is on from the stage's start, so it can note the best
// score a game starts with: a stage that starts with no points yet is where a game can begin.
#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class GmOvrSmry : public kip::Component {
 public:
  // True while a summary is on screen (the pause button leaves it alone). Not a game flag: it
  // describes what this scene shows and goes with the component.
  static inline bool shwn = false;
  // The best score before the game under way.
  static inline std::int64_t bstBfr = 0;

  kip::ObjectRef GOobj;     // the game-over panel the stage manager switches on
  kip::ObjectRef scrTxt;    // "SCORE 000120"
  kip::ObjectRef bstTxt;    // "BEST 000500"
  kip::ObjectRef nwBstTxt;  // "NEW BEST!", shown only when beaten
  kip::ObjectRef hntTxt;    // "better luck next time", shown only when not
  kip::ObjectRef plcTxt;    // the place on this device's board
  kip::TemplateRef Prfb_Cheer;  // one burst of the celebration
  float cheerDly = 2.5f;        // the panel has slid in by then
  int cheerCnt = 4;             // bursts, half on each side of "NEW BEST!"
  float cheerGap = 2.6f;        // world units from the line's middle to the nearest bursts

  ~GmOvrSmry() override;
  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void Cheer();

  bool newBest() const { return beaten; }

 private:
  void fill();
  bool filled = false;
  bool beaten = false;
};
