#pragma once
// The force-driven path follower: asks the path finder for a path to the player every 0.5 s and
// pushes its body along the waypoints of the last good one. Its speed comes from the body's own
// mass and drag; nothing here limits it.
#include <optional>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"
#include "platform/pathfind/Path.h"

namespace kip {
class PathSeeker;
class Body;
}  // namespace kip

class EnemyAI : public kip::Component {
 public:
  // Settings.
  float spd = 200;
  float wyPntDis = 3;

  void describe(kip::Describe& d) override;
  void start() override;
  void fixedUpdate() override;

  void UpdatePath();
  void OnPathComplete(const kip::Path& p);

  // The player object whose position every path goes to, found at creation.
  kip::ObjectRef targ;

 private:
  std::optional<kip::Path> path;
  int currwaypnt = 0;
  bool reachedEndOfPath = false;
  kip::PathSeeker* seeker = nullptr;
  kip::Body* rigbdy = nullptr;
};
