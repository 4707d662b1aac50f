/*
 * Follows a planned route to a tagged object. A repeating SearchPath asks the seeker for a path,
 * onPath stores its waypoints, and fixedUpdate steers towards the current one. Planning and
 * steering meet in waypoints_ and current_, so the agent walks its last good route while a new
 * plan is pending.
 */
#include "platform/pathfind/PathAgent.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/pathfind/PathSeeker.h"

namespace kip {

void PathAgent::describe(Describe& d) {
  d.setting("canMove", canMove)
      .setting("maxSpeed", maxSpeed)
      .setting("targetTag", targetTag)
      .setting("repathRate", repathRate)
      .setting("nextWaypointDistance", nextWaypointDistance)
      .setting("endReachedDistance", endReachedDistance);
  d.state("desiredVelocity", desired_).state("currentWaypoint", current_);
  d.operation("SearchPath", &PathAgent::SearchPath);
}

void PathAgent::start() {
  seeker_ = object().getComponent<PathSeeker>();
  if (!seeker_) return;  // an agent without a seeker never plans and stands still
  invokeRepeating("SearchPath", 0.0, repathRate > 0 ? repathRate : 0.5);
}

void PathAgent::SearchPath() {
  // A search still running is left alone; the next repeat tries again.
  if (!seeker_ || !seeker_->isDone()) return;
  Object* target = engine().findWithTag(targetTag);
  if (!target) return;
  seeker_->startPath(object().position(), target->position(), [this](const Path& p) { onPath(p); });
}

void PathAgent::onPath(const Path& path) {
  // A failed plan keeps the old path: better to go on than to freeze.
  if (path.error) return;
  waypoints_ = path.waypoints;
  // The old index could lie past the end of a shorter new path.
  current_ = 0;
}

void PathAgent::fixedUpdate() {
  desired_ = {0, 0};
  const Vec3 here = object().position();
  if (canMove && !waypoints_.empty()) {
    const int last = static_cast<int>(waypoints_.size()) - 1;
    while (current_ < last && (waypoints_[current_].xy() - here.xy()).length() < nextWaypointDistance) ++current_;
    const Vec2 to = waypoints_[current_].xy() - here.xy();
    const float dist = to.length();
    const bool arrived = current_ == last && dist < endReachedDistance;
    if (!arrived && dist > 0) {
      // Never overshoot the last waypoint within one step.
      float speed = maxSpeed > 0 ? maxSpeed : 0;
      // With 0.01 left and a step of 0.02 s, the speed is capped at 0.5.
      if (current_ == last) speed = std::min(speed, dist / engine().fixedStep());
      desired_ = to * (speed / dist);
    }
  }
  if (Body* body = object().body()) {
    // Zero is written too, so that an arrived body stops.
    body->setVelocity(desired_);
  } else if (canMove) {
    object().setPosition(here + Vec3{desired_.x, desired_.y, 0} * engine().fixedStep());
  }
}

}  // namespace kip
