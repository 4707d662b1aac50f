#pragma once
// Leaderboard posting. The stage manager raises postScore at a clear and at game over; the
// request stays raised until a scene with the leaderboard component serves it.
#include <string>

#include "platform/engine/Component.h"

class Leaderboard_Google : public kip::Component {
 public:
  static inline bool postScore = false;
  static inline std::string thisLeaderBoard;
};
