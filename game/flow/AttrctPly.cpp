#include "game/flow/AttrctPly.h"

#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "platform/engine/Engine.h"

namespace {
constexpr const char* kTitleScene = "Tite";
}

void AttrctPly::describe(kip::Describe& d) {
  d.setting("maxStgs", maxStgs).setting("maxTm", maxTm).setting("bckDly", bckDly);
  d.state("ending", ending).state("leaving", leaving);
  d.operation("BckToTtl", &AttrctPly::BckToTtl);
}

void AttrctPly::start() {
  // Only an attract stage has one; one that finds itself in a real game goes at once.
  if (!AttrctMde::onAttrct) {
    engine().destroy(&object());
    return;
  }
  ++AttrctMde::attrctStgs;
  plyr.emplace(engine().random().next());
  plyr->start();
  engine().addInputSource(*this, [this] { feed(); });
  invoke("BckToTtl", maxTm);
}

void AttrctPly::feed() {
  if (leaving) return;
  // Before the autoplay adds its own: what is in the input now came from the player.
  if (AttrctMde::playerInput(engine().input())) {
    BckToTtl();
    return;
  }
  // Stopped, it still lets go of a held button over the next frames.
  plyr->feed(engine());
}

void AttrctPly::update() {
  if (leaving) {
    // The tap that leaves may also have hit the pause button, or a back key stopped the clock,
    // in this same frame: the time scale outlives the scene, and the title must not open frozen.
    engine().setTimeScale(1);
    return;
  }
  if (ending) return;
  const bool gameOver = AppManager::lfeCnt <= 0;
  const bool lastClear = AppManager::StgClr && AttrctMde::attrctStgs >= maxStgs;
  if (!gameOver && !lastClear) return;
  ending = true;
  plyr->stop();
  invoke("BckToTtl", bckDly);
}

void AttrctPly::BckToTtl() {
  if (leaving) return;
  leaving = true;
  if (plyr) plyr->stop();
  engine().setTimeScale(1);
  engine().loadScene(kTitleScene);
}
