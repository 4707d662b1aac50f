#include "game/player/FreBmbDialogue.h"

#include <string>

#include "game/flow/AppManager.h"
#include "game/flow/MusManager.h"
#include "game/player/UI_TextManager.h"
#include "platform/engine/Object.h"

namespace {
constexpr int kPointsPerLitBomb = 10;  // whatever the multiplier
}

void FreBmbDialogue::describe(kip::Describe& d) {
  d.setting("Txt0", Txt0).setting("Txt1", Txt1).setting("Txt2", Txt2);
}

void FreBmbDialogue::start() {
  const int litBombs = AppManager::freBmbCnt;
  const int bonus = litBombs * kPointsPerLitBomb;
  MusManager::Sta_freBmbBnsMusic = true;
  // The texts are part of the dialog; a dialog built without one of them pays nothing, so a
  // broken scene shows up at once instead of paying a bonus nobody sees.
  if (!Txt0) return;
  // One line says what it pays, in the word the rest of the game uses; the big number is the
  // points, and the last line where they go.
  Txt0->setText(std::to_string(litBombs) + " lit bombs × " + std::to_string(kPointsPerLitBomb) + " = " +
                std::to_string(bonus));
  if (!Txt1) return;
  Txt1->setText("+" + std::to_string(bonus));
  if (!Txt2) return;
  Txt2->setText("added to your score");
  UI_TextManager::presScre += bonus;
  UI_TextManager::chckScreDisplay = true;
}
