#pragma once
// Lights one bomb at a time, in the stage's order, with the fuse above it.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class BmbOrderManager : public kip::Component {
 public:
  static constexpr int kSlots = 50;
  static inline bool ChkBmb = false;

  std::vector<kip::ObjectRef> bmbList;
  kip::ObjectRef bmb[kSlots];  // bmb0 .. bmb49 in data
  kip::TemplateRef Prfb_BmbFuse;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  void AddBmbs();
  void firstBomb();
  void BmbSelector();

 private:
  int bmbCnter = 0;
  kip::ObjectRef thisBmbFuse;

  // Tags the bomb as the lit one and puts a fresh fuse over it.
  void light(kip::Object& bomb);
};
