#pragma once
// Per-slot enemy spawner. Its flags are written by the stage manager (power mode, stage clear);
// the spawner itself comes with the enemy work.
#include "platform/engine/Component.h"

class EnemyMan : public kip::Component {
 public:
  static inline bool cnSpn = false;
  static inline bool cnRespn = false;
  static inline int EnmyCntr = 0;
  static inline int EnmyReSpnCnt = 0;
};
