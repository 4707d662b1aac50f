#pragma once
// On the power face: the face blinks through the last second of the power mode, so that nobody
// is caught out when the enemy inside comes back, and it removes itself once the power mode has
// let its enemy go, so that no face outlives the power mode.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class PwrFceLfe : public kip::Component {
 public:
  // Game flag: the game time at which the running power mode ends. A ball taken while one runs
  // does not make it longer (the first end restores every enemy), so its faces share this end.
  static inline float pwrEndTm = 0.0f;

  float pwrTm = 0.0f;   // length of a power mode, s
  float blnkTm = 0.0f;  // the warning before its end, s
  float blnkRte = 0.0f;  // sprite changes per second while warning
  kip::SpriteRef blnkSprt;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

 private:
  bool holdsEnemy() const;
  void blink(double now);

  float endTm = 0.0f;
  bool held = false;  // an enemy has been inside
  std::string baseSprt;
};
