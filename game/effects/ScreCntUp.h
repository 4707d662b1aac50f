#pragma once
// A score counts up to its new value instead of jumping: carried by the score and best-score
// texts of a stage. It climbs to the number its text holds and shows the climbing number in the
// text's look only; the text itself (and so the trace and the dump) holds the real score from the
// moment the score manager writes it.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class ScreCntUp : public kip::Component {
 public:
  float tme = 0.5f;  // seconds to climb to a new score

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

 private:
  int shwn = 0;  // the number on screen
  int frm = 0;   // where the climb started
  int to = 0;    // where it goes
  float age = 0;
};
