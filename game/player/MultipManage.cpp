#include "game/player/MultipManage.h"

#include "platform/engine/Object.h"

namespace {
constexpr int kTopMultiplier = 3;
}

void MultipManage::describe(kip::Describe& d) {
  d.setting("Txt_TimesOne", Txt_TimesOne).setting("Txt_TimesTwo", Txt_TimesTwo).setting("Txt_TimesThree", Txt_TimesThree);
}

void MultipManage::start() {
  restMultip = false;
  ChkMultip = false;
  currMultip = 1;
  show(1);
}

void MultipManage::update() {
  // Step-up before reset: a coin and a death in the same frame end at 1.
  if (ChkMultip) {
    ChkMultip = false;
    if (currMultip < kTopMultiplier) ++currMultip;
    // At the top a coin still shows the ×3 indicator again.
    if (currMultip == 2 || currMultip == 3) show(currMultip);
  }
  if (restMultip) {
    restMultip = false;
    currMultip = 1;
    show(1);
  }
}

void MultipManage::show(int multiplier) {
  const kip::ObjectRef* indicators[] = {&Txt_TimesOne, &Txt_TimesTwo, &Txt_TimesThree};
  for (int i = 0; i < 3; ++i)
    if (kip::Object* o = indicators[i]->get()) o->setActive(i + 1 == multiplier);
}
