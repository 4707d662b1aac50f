#pragma once
// The lit-bomb bonus dialog: shown at a stage clear after more than ten lit bombs, it pays ten
// points for each of them and says so in three lines.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class FreBmbDialogue : public kip::Component {
 public:
  kip::ObjectRef Txt0;  // "<n> lit bombs × 10 = <n × 10>"
  kip::ObjectRef Txt1;  // "+<n × 10>"
  kip::ObjectRef Txt2;  // where the points go

  void describe(kip::Describe& d) override;
  // The dialog object sits inactive in the stage; its creation step runs when the stage manager
  // switches it on, and that is when the bonus is paid.
  void start() override;
};
