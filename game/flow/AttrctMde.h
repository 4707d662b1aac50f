#pragma once
// The title's attract mode, the title's side: left alone for `idleTm` seconds (no press, touch or
// key), the title plays a stage by itself. It raises onAttrct and loads the stage; the stage
// manager then brings in the attract player (AttrctPly), which plays it through the autoplay and
// comes back here at the first real input. Back on the title, the last real game's score is
// shown again as it was.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Input;
}

class AttrctMde : public kip::Component {
 public:
  // Game flags (class-wide; they outlive scenes).
  // The stage running is the attract mode's: no best score is kept, nothing is posted, no advert.
  static inline bool onAttrct = false;
  // Stages the attract mode has begun since it left the title.
  static inline int attrctStgs = 0;
  // The last real game's score, shown again on the title when the attract mode ends.
  static inline int svdScre = 0;

  // The template the stage manager creates in an attract stage.
  static constexpr const char* kPlyTemplate = "Prfb_AttrctPly";

  // Settings.
  float idleTm = 20;
  // The stages it may play, one drawn with the engine's random numbers; none: Stage1.
  std::vector<std::string> stgs;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // A press, a touch or a key in this frame's input: the player is there.
  static bool playerInput(const kip::Input& in);

 private:
  float idle = 0;
  bool begun = false;
};
