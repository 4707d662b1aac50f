#include "game/flow/FrstHnt.h"

#include <algorithm>
#include <cmath>

#include "game/flow/AppManager.h"
#include "game/flow/AttrctMde.h"
#include "game/player/PlyrCtrl.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/prefs/Preferences.h"

namespace {
void show(kip::ObjectRef& o, bool v) {
  if (o && o->activeSelf() != v) o->setActive(v);
}
}  // namespace

void FrstHnt::describe(kip::Describe& d) {
  d.setting("hand", hand)
      .setting("litMark", litMark)
      .setting("dragTxt", dragTxt)
      .setting("litTxt", litTxt)
      .setting("drgLen", drgLen)
      .setting("drgTme", drgTme);
  d.state("on", on);
}

void FrstHnt::start() {
  const kip::Preferences* prefs = engine().preferences();
  on = prefs && !AttrctMde::onAttrct && prefs->getInt(kPrefKey, 0) == 0;
  show(dragTxt, on);
  show(litTxt, on);
  show(hand, false);
  show(litMark, false);
}

void FrstHnt::finish(bool remember) {
  on = false;
  for (kip::ObjectRef* o : {&hand, &litMark, &dragTxt, &litTxt}) show(*o, false);
  if (!remember) return;
  if (kip::Preferences* prefs = engine().preferences()) prefs->setInt(kPrefKey, 1);
}

void FrstHnt::update() {
  if (!on) return;
  if (AttrctMde::onAttrct) return finish(false);
  // A stage cleared or a game over without a fling: the hint gives way to the summary and the
  // clear, and comes back in the next game.
  if (AppManager::StgClr || AppManager::lfeCnt <= 0) return finish(false);
  kip::Object* kip = engine().findWithTag("Player");
  const PlyrCtrl* controls = kip ? kip->getComponent<PlyrCtrl>() : nullptr;
  if (controls && controls->flings() > 0) return finish(true);

  // The lit bomb is pointed out while there is one.
  kip::Object* lit = engine().findWithTag("CurrentFreBmb");
  const auto t = static_cast<float>(engine().time());
  show(litMark, lit != nullptr);
  if (lit && litMark) {
    const kip::Vec3 p = lit->position();
    litMark->setPosition({p.x, p.y + 0.75f + 0.12f * std::sin(t * 6.0f), p.z - 1.0f});
  }

  // The hand drags from Kip toward the lit bomb (up, when there is none), again and again: the
  // push goes the way of the drag.
  const bool inPlay = kip && AppManager::inPly;
  show(hand, inPlay);
  if (!inPlay || !hand) return;
  const kip::Vec3 k = kip->position();
  kip::Vec2 toward{0, 1};
  if (lit) {
    const kip::Vec3 p = lit->position();
    const kip::Vec2 d{p.x - k.x, p.y - k.y};
    if (d.length() > 0.001f) toward = d * (1.0f / d.length());
  }
  const float phase = std::fmod(t, drgTme) / drgTme;
  // Most of the cycle is the drag itself, eased out; the rest the hand rests at its end.
  const float travel = std::min(1.0f, phase / 0.7f);
  const float eased = 1.0f - (1.0f - travel) * (1.0f - travel);
  // Drawn a little above Kip, so the hand is not lost in the floor; its fingertip is its top.
  const kip::Vec2 at = kip::Vec2{k.x, k.y + 0.9f} + toward * (drgLen * eased);
  hand->setPosition({at.x, at.y - 0.3f, k.z - 2.0f});
}
