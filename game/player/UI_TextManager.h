#pragma once
// Shows the score and the best score, and keeps the best score in the stored preferences.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class UI_TextManager : public kip::Component {
 public:
  static inline int presScre = 0;
  static inline bool chckScreDisplay = false;

  kip::ObjectRef TEXT_presentScore;
  kip::ObjectRef TEXT_bestScore;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void scoreDisplay();

  // The score text: decimal, padded with 0 to at least six digits.
  static std::string format(long long score);
};
