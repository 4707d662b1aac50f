#include "game/player/LitBmbCnt.h"

#include <algorithm>
#include <string>

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/core/Screen.h"
#include "platform/engine/Object.h"

namespace {
// More lit bombs than this in one stage earn the bonus, 10 points each (the stage manager's rule).
constexpr int kLitBombsForBonus = 10;
constexpr int kPointsPerLitBomb = 10;

// The screen in world units, and the HUD's row along its top (the pause button's plate reaches
// down to 4.4): a text said about a bomb must be read whole, so it never runs off an edge or
// under the score.
constexpr float kScreenHalfWidth = kip::kLogicalWidth * 0.5f / kip::kLogicalPixelsPerUnit;
constexpr float kHudBottom = 4.4f;
constexpr float kEdgeGap = 0.15f;
// Our font's glyphs are at most this wide for their line height (capitals and digits; spaces
// are narrower), so a text is taken as this wide per character: never less than it draws.
constexpr float kGlyphWidthPerSize = 0.62f;
}  // namespace

kip::Vec3 LitBmbCnt::placeOnScreen(kip::Vec3 at, const std::string& text, float size) {
  const float half = 0.5f * kGlyphWidthPerSize * size * static_cast<float>(text.size());
  const float left = -kScreenHalfWidth + kEdgeGap + half, right = kScreenHalfWidth - kEdgeGap - half;
  if (left <= right) at.x = std::clamp(at.x, left, right);
  else at.x = 0.0f;
  at.y = std::min(at.y, kHudBottom - kEdgeGap - 0.5f * size);
  return at;
}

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
          text->setPosition(placeOnScreen(text->position(), said, part->size));
      }
    }
    shownCnt = now;
    if (cntTxt) cntTxt->setText("LIT " + std::to_string(now));
  }
  kip::Object* lit = engine().findWithTag("CurrentFreBmb");
  litSeen = lit != nullptr;
  if (lit) litAt = lit->position();
}
