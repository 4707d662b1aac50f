#pragma once
// On the power face: the face blinks through the last second of the power mode, so that nobody
// is caught out when the enemy inside comes back, and it removes itself once the power mode has
// let its enemy go, so that no face outlives the power mode.
//
// While it holds its enemy the face also goes where the enemy goes: a hidden enemy keeps moving,
// and a face left behind would stand for a danger that is somewhere else. The hidden enemy's
// colliders are trigger zones, so nothing solid stops it at the arena's edge; the face holds it
// inside the four borders instead, turning it back from the one it reaches, so that every enemy
// is still on the stage when the power mode gives it back.
#include <optional>
#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

namespace kip {
class Object;
}

class PwrFceLfe : public kip::Component {
 public:
  // Game flag: the game time at which the running power mode ends. A ball taken while one runs
  // does not make it longer (the first end restores every enemy), so its faces share this end.
  static inline float pwrEndTm = 0.0f;

  float pwrTm = 0.0f;   // length of a power mode, s
  float blnkTm = 0.0f;  // the warning before its end, s
  float blnkRte = 0.0f;  // sprite changes per second while warning
  kip::SpriteRef blnkSprt;
  // How far inside the borders' inner edges the held enemy's centre is kept, world units: at
  // least the largest enemy's radius, so that it comes back clear of the walls.
  float edgeGap = 0.0f;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void fixedUpdate() override;

 private:
  // The arena's inner edges; a side whose border the stage lacks sets no limit.
  struct Arena {
    std::optional<float> left, right, bottom, top;
  };

  kip::Object* heldEnemy() const;
  void findArena();
  void keepOnEnemy(kip::Object& enemy);
  void blink(double now);

  float endTm = 0.0f;
  bool held = false;  // an enemy has been inside
  std::string baseSprt;
  Arena arena;
};
