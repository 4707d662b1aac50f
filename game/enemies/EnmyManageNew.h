#pragma once
// List-driven enemy spawner: keeps the stage filled up to its enemy amount, one entry as soon as
// the player is in play and then one every 4 s, each of a drawn kind at a drawn spawn point and
// announced by the same two effects as the per-slot spawner's. The stage manager restarts it
// through its flags on a death and sets its count after a power mode.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class EnmyManageNew : public kip::Component {
 public:
  static constexpr int kSlots = 8;

  // Game flags (class-wide).
  static inline int currEnmySpnd = 0;
  static inline float spnTmr = 0.0f;
  static inline bool fstEnmySpnd = false;

  // Settings.
  int EnmyAmnt = 0;
  kip::TemplateRef Enmy[kSlots];  // Enmy0 .. Enmy7 in data
  kip::ObjectRef Posit[kSlots];   // Posit0 .. Posit7
  std::vector<kip::TemplateRef> enmiesList;
  std::vector<kip::ObjectRef> PositList;
  kip::TemplateRef Exploi_EnmyApp;
  kip::TemplateRef Effec_EnmyApp;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operations: the draw and the appearance chain.
  void SpnEnmy();
  void EnmyAppFX();
  void FXApp();
  void EnApp();

 private:
  int rndInt = 0;
  kip::TemplateRef thsEnmy;
  kip::ObjectRef thsPosit;
};
