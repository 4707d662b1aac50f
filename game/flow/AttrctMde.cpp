#include "game/flow/AttrctMde.h"

#include "game/flow/AppManager.h"
#include "game/player/UI_TextManager.h"
#include "game/services/Leaderboard_Google.h"
#include "game/services/PlyrName.h"
#include "platform/engine/Engine.h"

namespace {
constexpr const char* kDefaultStage = "Stage1";
constexpr float kTimeEpsilon = 1e-4f;  // a float summed over many frames
}  // namespace

void AttrctMde::describe(kip::Describe& d) {
  d.setting("idleTm", idleTm).setting("stgs", stgs);
  d.state("idle", idle);
}

bool AttrctMde::playerInput(const kip::Input& in) {
  // A touch is also the primary button, so a press covers it.
  return in.primaryPressed() || in.secondaryHeld() || in.anyKeyPressed();
}

void AttrctMde::start() {
  idle = 0;
  begun = false;
  if (!onAttrct) return;
  // Back from the attract mode, whichever way (a tap, its game over, the stages it plays): the
  // title shows the last real game, the time runs, and nothing of the demo carries into the
  // next game.
  onAttrct = false;
  attrctStgs = 0;
  UI_TextManager::presScre = svdScre;
  AppManager::lfeCnt = 0;
  AppManager::nxtRnd = false;
  Leaderboard_Google::postScore = false;
  engine().setTimeScale(1);
}

void AttrctMde::update() {
  if (begun) return;
  const kip::Input& in = engine().input();
  // A finger or button held down, or a name being typed, is no title left alone.
  if (playerInput(in) || in.primaryHeld() || !in.touches().empty() || PlyrName::nmeEdtng) {
    idle = 0;
    return;
  }
  idle += engine().unscaledDeltaTime();
  if (idle + kTimeEpsilon < idleTm) return;

  begun = true;
  svdScre = UI_TextManager::presScre;
  onAttrct = true;
  attrctStgs = 0;
  // A new game of its own: the stage starts with full lives and no score.
  AppManager::lfeCnt = 0;
  AppManager::nxtRnd = false;
  const std::string stage =
      stgs.empty() ? kDefaultStage : stgs[static_cast<std::size_t>(engine().random().range(0, static_cast<int>(stgs.size())))];
  engine().loadScene(stage);
}
