#include "game/flow/ReadyText.h"

#include "platform/engine/Engine.h"

namespace {
constexpr int kLinear = 21;
constexpr float kOutDelay = 3.0f;   // the player character enters as the banner leaves
constexpr float kOutDistance = 5.0f;
constexpr float kShakeAmount = 0.15f;
constexpr float kShakeTime = 0.3f;
constexpr float kShakeDelay = 1.5f;
}  // namespace

void ReadyText::describe(kip::Describe& d) {
  d.setting("mveToVect", mveToVect)
      .setting("tme", tme)
      .setting("topTxt", topTxt)
      .setting("bottomTxt", bottomTxt)
      .setting("topTxtBG", topTxtBG)
      .setting("bottomTxtBG", bottomTxtBG);
  d.operation("mveIntoScrn", &ReadyText::mveIntoScrn);
}

void ReadyText::update() {
  if (!mveRdyTxt) return;
  mveRdyTxt = false;
  mveIntoScrn();
}

void ReadyText::mveIntoScrn() {
  if (!mveToVect || !topTxt || !bottomTxt || !topTxtBG || !bottomTxtBG) return;
  const float x = mveToVect->position().x;
  kip::Engine& e = engine();
  for (kip::Object* o : {topTxt.get(), bottomTxt.get(), topTxtBG.get(), bottomTxtBG.get()})
    e.tween(*o, kip::TweenKind::MoveTo, {{"x", x}, {"time", tme}, {"easetype", kLinear}});
  // Out again: the bottom text leaves to the left, the other three to the right, so the two
  // lines part like a curtain and the bottom text slides off its own background.
  const std::pair<kip::Object*, float> out[] = {{topTxt.get(), kOutDistance},
                                                {bottomTxt.get(), -kOutDistance},
                                                {topTxtBG.get(), kOutDistance},
                                                {bottomTxtBG.get(), kOutDistance}};
  for (const auto& [o, dx] : out)
    e.tween(*o, kip::TweenKind::MoveBy, {{"x", dx}, {"time", tme}, {"delay", kOutDelay}, {"easetype", kLinear}});
  e.tween(object(), kip::TweenKind::ShakePosition,
          {{"x", kShakeAmount}, {"time", kShakeTime}, {"delay", kShakeDelay}, {"easetype", kLinear}});
}
