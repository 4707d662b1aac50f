#pragma once
// Moves its object along a path to a destination: the first live object with the tag
// `targetTag`, planned again every `repathRate` seconds through the object's PathSeeker. The
// agent steers in the physics step, through the body's velocity when the object has a body
// (kinematic bodies suit it) and by moving the object otherwise.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"
#include "platform/pathfind/Path.h"

namespace kip {

class PathSeeker;

class PathAgent : public Component {
 public:
  // Settings.
  bool canMove = true;           // may move: false holds the object where it is
  float maxSpeed = 1.0f;         // world units per second
  std::string targetTag = "Player";
  float repathRate = 0.5f;       // seconds between plans
  float nextWaypointDistance = 0.3f;  // a waypoint nearer than this is passed
  float endReachedDistance = 0.1f;    // nearer than this to the last one: arrived

  void describe(Describe& d) override;
  void start() override;
  void fixedUpdate() override;

  // The velocity the agent wants this moment (zero when it may not move, has no path or has
  // arrived).
  Vec2 desiredVelocity() const { return desired_; }

  // Named operation: plans again now, when the seeker is free and the destination exists.
  void SearchPath();

 private:
  void onPath(const Path& path);

  PathSeeker* seeker_ = nullptr;
  std::vector<Vec3> waypoints_;
  int current_ = 0;
  Vec2 desired_;
};

}  // namespace kip
