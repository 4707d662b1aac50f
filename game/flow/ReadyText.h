#pragma once
// Ready banner. Its replay request is raised by the stage manager after a death; the banner's own
// slide comes with the banner work.
#include "platform/engine/Component.h"

class ReadyText : public kip::Component {
 public:
  static inline bool mveRdyTxt = false;
};
