#include "game/pickups/BnsObj.h"

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {
constexpr int kLinearEase = 21;
// A coin nobody takes is gone 13 s after it came: it shrinks over the last tenth of a second.
constexpr double kShrinkDelay = 12.9;
constexpr double kShrinkTime = 0.1;
}  // namespace

void BnsObj::describe(kip::Describe& d) {
  d.setting("mveSpd", mveSpd);
  d.state("rndInt", rndInt).state("isMvingRgt", isMvingRgt).state("isMvingLft", isMvingLft);
}

void BnsObj::start() {
  rigBdy = object().body();
  isMvingRgt = false;
  isMvingLft = false;
  // Later rounds take the coin away sooner.
  const double soon = AppManager::rndTmMul();
  engine().tween(object(), kip::TweenKind::ScaleTo,
                 {{"x", 0}, {"y", 0}, {"time", kShrinkTime}, {"delay", kShrinkDelay * soon}, {"easetype", kLinearEase}});
  // The template's own removal keeps round-1 time; a shrunk coin must not stay behind, still
  // collectable, until then.
  if (soon < 1.0) engine().destroy(&object(), (kShrinkDelay + kShrinkTime) * soon);
}

void BnsObj::update() {
  if (!rigBdy) return;
  // Setting the whole velocity every frame keeps a walking coin level: gravity never builds up a
  // fall. With both flags set the left one is written last and wins.
  if (isMvingRgt) rigBdy->setVelocity({mveSpd, 0.0f});
  if (isMvingLft) rigBdy->setVelocity({-mveSpd, 0.0f});
}

void BnsObj::onContactBegin(kip::Object& other) {
  const std::string& tag = other.tag();
  if (tag == "Platform") {
    // A landing picks a way to go. Only the drawn flag is set, so stepping onto another platform
    // can turn a coin walking right to the left, never the other way round.
    rndInt = engine().random().range(0, 2);
    if (rndInt == 1) isMvingLft = true;
    if (rndInt == 0) isMvingRgt = true;
  } else if (tag == "BorderRgt") {
    isMvingRgt = false;
    isMvingLft = true;
  } else if (tag == "BorderLft") {
    isMvingRgt = true;
    isMvingLft = false;
  } else if (tag == "BnsWall") {
    isMvingRgt = false;
    isMvingLft = false;
  }
}
