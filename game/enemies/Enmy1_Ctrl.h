#pragma once
// Facing of an enemy moved by a path-following agent: the left or right sprite and the matching
// eye, by the horizontal direction the agent wants to go.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class PathAgent;
class Body;
}  // namespace kip

class Enmy1_Ctrl : public kip::Component {
 public:
  // Settings.
  kip::SpriteRef spr_L;
  kip::SpriteRef spr_R;
  kip::ObjectRef Eye_L;
  kip::ObjectRef Eye_R;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // The agent watched: on this object or its nearest ancestor with one.
  kip::PathAgent* aiPath = nullptr;

 private:
  kip::Body* rigBdy = nullptr;
  bool isGngLft = true;
};
