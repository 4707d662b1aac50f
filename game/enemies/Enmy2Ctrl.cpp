#include "game/enemies/Enmy2Ctrl.h"

#include <string>

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"

namespace {
// Below this vertical speed the enemy would skim along a platform for ever: kick it on.
constexpr float kLevelFlight = 0.4f;

const kip::Vec2 kLaunch[4] = {{-0.25f, 1}, {0.25f, 1}, {-0.25f, -1}, {0.25f, -1}};

struct BorderPush {
  const char* tag;
  kip::Vec2 away[2];  // by the drawn side
};
// Each border sends the enemy away from itself, diagonally to one side or the other.
const BorderPush kBorders[4] = {
    {"BorderTp", {{-1, -1}, {1, -1}}},
    {"BorderBtm", {{-1, 1}, {1, 1}}},
    {"BorderLft", {{1, 1}, {1, -1}}},
    {"BorderRgt", {{-1, 1}, {-1, -1}}},
};
}  // namespace

void Enmy2Ctrl::describe(kip::Describe& d) {
  d.setting("nmlSpd", nmlSpd)
      .setting("bigSpd", bigSpd)
      .setting("kckSpd", kckSpd)
      .setting("lnchDirec", lnchDirec)
      .setting("mxVelty", mxVelty)
      .setting("mnVelty", mnVelty);
  d.state("rndLnchDirec", rndLnchDirec);
  d.operation("Launcher", &Enmy2Ctrl::Launcher);
}

void Enmy2Ctrl::start() {
  rigbdy = object().body();
  // Later rounds: every push and both speed bounds grow alike, so the bouncer flies the same
  // lines, only faster (without the bounds its cap would hold it at round-1 pace).
  const float mul = AppManager::rndSpdMul();
  nmlSpd *= mul;
  bigSpd *= mul;
  kckSpd *= mul;
  mxVelty *= mul;
  mnVelty *= mul;
  Launcher();
}

void Enmy2Ctrl::Launcher() {
  if (!rigbdy) return;
  const int r = engine().random().range(0, 4);
  rndLnchDirec = static_cast<float>(r);
  rigbdy->addForce(kLaunch[r] * nmlSpd);
}

void Enmy2Ctrl::update() {
  if (!rigbdy) return;
  const kip::Vec2 v = rigbdy->velocity();
  if (-kLevelFlight < v.y && v.y < 0) rigbdy->addForce(v * kckSpd);
  if (0 < v.y && v.y < kLevelFlight) rigbdy->addForce(v * kckSpd);
  if (AppManager::StgClr) {
    kckSpd = 0;
    nmlSpd = 0;
    bigSpd = 0;
  }
}

void Enmy2Ctrl::fixedUpdate() {
  if (!rigbdy) return;
  kip::Vec2 v = rigbdy->velocity();
  if (v.length() > mxVelty) {
    v = v * (mxVelty / v.length());
    rigbdy->setVelocity(v);
  }
  // A body at rest stays at rest: there is no direction to speed it up in.
  const float speed = v.length();
  if (speed < mnVelty && speed > 0) rigbdy->setVelocity(v * (mnVelty / speed));
}

void Enmy2Ctrl::onContactBegin(kip::Object& other) {
  if (!rigbdy) return;
  const std::string& tag = other.tag();
  for (const auto& border : kBorders) {
    if (tag != border.tag) continue;
    const int r = engine().random().range(0, 2);
    rndLnchDirec = static_cast<float>(r);
    rigbdy->addForce(border.away[r] * bigSpd);
    return;
  }
  if (tag != "Platform") return;
  const int r = engine().random().range(0, 2);
  rndLnchDirec = static_cast<float>(r);
  if (r == 0) {
    if (rigbdy->velocity().y >= 0) rigbdy->addForce(kip::Vec2{-0.25f, -1} * bigSpd);
    if (rigbdy->velocity().y >= 0) rigbdy->addForce(kip::Vec2{0.25f, -1} * bigSpd);
  } else {
    if (rigbdy->velocity().y <= 0) rigbdy->addForce(kip::Vec2{-0.25f, 1} * bigSpd);
    if (rigbdy->velocity().y >= 0) rigbdy->addForce(kip::Vec2{0.25f, 1} * bigSpd);
  }
}
