#include "game/flow/LstLfe.h"

#include "game/flow/AppManager.h"
#include "platform/engine/Object.h"

void LstLfe::describe(kip::Describe& d) {
  d.setting("bnrTxt", bnrTxt).setting("lstTxt", lstTxt);
  d.state("told", told);
}

void LstLfe::update() {
  // One life left: the one in play (the icons show only the lives beyond it, so none are lit).
  if (told || AppManager::lfeCnt != 1 || !bnrTxt) return;
  told = true;
  bnrTxt->setText(lstTxt);
}
