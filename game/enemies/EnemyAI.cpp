#include "game/enemies/EnemyAI.h"

#include "game/flow/AppManager.h"
#include "platform/engine/Engine.h"
#include "platform/pathfind/PathSeeker.h"

namespace {
constexpr double kPathInterval = 0.5;
}

void EnemyAI::describe(kip::Describe& d) {
  d.setting("spd", spd).setting("wyPntDis", wyPntDis);
  d.state("targ", targ).state("currwaypnt", currwaypnt).state("reachedEndOfPath", reachedEndOfPath);
  d.operation("UpdatePath", &EnemyAI::UpdatePath);
}

void EnemyAI::start() {
  // A harder push in later rounds: against the same drag the follower runs faster.
  spd *= AppManager::rndSpdMul();
  kip::Object* player = engine().findWithTag("Player");
  // No player at birth: this follower stays idle for good.
  if (!player) return;
  targ = player->ref();
  seeker = object().getComponent<kip::PathSeeker>();
  rigbdy = object().body();
  invokeRepeating("UpdatePath", 0.0, kPathInterval);
}

void EnemyAI::UpdatePath() {
  // The target is the player seen at birth; once it is gone no new path is asked for.
  if (!seeker || !rigbdy || !targ || !seeker->isDone()) return;
  const kip::Vec3 here = object().position();
  seeker->startPath({here.x, here.y, 0.0f}, targ->position(), [this](const kip::Path& p) { OnPathComplete(p); });
}

void EnemyAI::OnPathComplete(const kip::Path& p) {
  // A failed search keeps the old path.
  if (p.error) return;
  path = p;
  currwaypnt = 0;
}

void EnemyAI::fixedUpdate() {
  if (engine().log().active()) engine().log().write(path ? path->text() : "null");
  if (!path || !rigbdy) return;
  if (currwaypnt >= static_cast<int>(path->waypoints.size())) {
    reachedEndOfPath = true;
    return;
  }
  reachedEndOfPath = false;
  const kip::Vec2 here = object().position().xy();
  const kip::Vec2 to = path->waypoints[currwaypnt].xy() - here;
  const float dist = to.length();
  const kip::Vec2 dir = dist > 0 ? to * (1.0f / dist) : kip::Vec2{};
  rigbdy->addForce(dir * (spd * engine().fixedStep()));
  if (dist < wyPntDis) currwaypnt += 1;
}
