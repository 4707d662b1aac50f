#pragma once
// The score multiplier (1 to 3): up with each bonus coin, back to 1 at a death.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MultipManage : public kip::Component {
 public:
  static inline int currMultip = 0;
  static inline bool ChkMultip = false;
  static inline bool restMultip = false;

  kip::ObjectRef Txt_TimesOne;
  kip::ObjectRef Txt_TimesTwo;
  kip::ObjectRef Txt_TimesThree;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

 private:
  void show(int multiplier);
};
