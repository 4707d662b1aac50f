#include "game/player/LitBmbCnt.h"

#include <string>

#include "game/effects/ScreenFit.h"
#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {
// More lit bombs than this in one stage earn the bonus, 10 points each (the stage manager's rule).
constexpr int kLitBombsForBonus = 10;
constexpr int kPointsPerLitBomb = 10;
}  // namespace

std::string LitBmbCnt::worth(int litBombs) {
  if (litBombs <= kLitBombsForBonus)
    return "LIT " + std::to_string(litBombs) + "/" + std::to_string(kLitBombsForBonus + 1);
  return "LIT " + std::to_string(litBombs) + " = BONUS +" + std::to_string(litBombs * kPointsPerLitBomb);
}

void LitBmbCnt::describe(kip::Describe& d) {
  d.setting("cntTxt", cntTxt).setting("Prfb_LitTxt", Prfb_LitTxt);
  d.state("shownCnt", shownCnt);
}

void LitBmbCnt::start() { shownCnt = AppManager::freBmbCnt; }

void LitBmbCnt::update() {
  const int now = AppManager::freBmbCnt;
  if (now != shownCnt) {
    // The bomb taken went in this frame's physics; where it stood is where it was last seen lit.
    if (now > shownCnt && litSeen) {
      const std::string said = worth(now);
      if (kip::Object* text = engine().instantiate(Prfb_LitTxt, kip::Vec3{litAt.x, litAt.y + 0.55f, litAt.z - 1.0f})) {
        text->setText(said);
        // Made over the bomb, then moved where the whole of it shows.
        if (const kip::TextPart* part = text->text())
          text->setPosition(screenfit::keepOnScreen(text->position(), said, part->size));
      }
    }
    shownCnt = now;
    if (cntTxt) cntTxt->setText("LIT " + std::to_string(now));
  }
  kip::Object* lit = engine().findWithTag("CurrentFreBmb");
  litSeen = lit != nullptr;
  if (lit) litAt = lit->position();
}
