#pragma once
// List-driven enemy spawner. The stage manager restarts it through these flags on a death and
// after power mode; the spawner itself comes with the enemy work.
#include "platform/engine/Component.h"

class EnmyManageNew : public kip::Component {
 public:
  static inline int currEnmySpnd = 0;
  static inline float spnTmr = 0.0f;
  static inline bool fstEnmySpnd = false;
};
