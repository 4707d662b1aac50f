#pragma once
// Lit bombs while a stage is played: a count in the HUD, and where a lit bomb is taken a text in
// the lit colour that says what it is worth (its count toward the bonus, and the bonus itself
// once past ten: the clear pays 10 a lit bomb).
#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class LitBmbCnt : public kip::Component {
 public:
  kip::ObjectRef cntTxt;        // the HUD count
  kip::TemplateRef Prfb_LitTxt;  // the text at a lit bomb taken

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // "LIT 3/11", then "LIT 12 = BONUS +120": what the n-th lit bomb of a stage is worth.
  static std::string worth(int litBombs);

 private:
  int shownCnt = -1;
  bool litSeen = false;
  kip::Vec3 litAt;  // where the lit bomb stood at the last frame
};
