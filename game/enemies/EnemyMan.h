#pragma once
// Per-slot enemy spawner: a fixed schedule of three slots on the play clock, restarted by every
// death, and after each power mode the replacements, one every 5 s, each of a drawn kind at a
// drawn spawn point. Every entry is announced by two effects before its enemy appears.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class EnemyMan : public kip::Component {
 public:
  static constexpr int kSlots = 8;
  // Only the first three slots have a schedule; the rest feed the replacement pools.
  static constexpr int kScheduledSlots = 3;
  static constexpr int kPoolSlots = 7;

  // Game flags (class-wide).
  static inline bool cnSpn = false;
  static inline bool cnRespn = false;
  static inline int EnmyCntr = 0;
  static inline int EnmyReSpnCnt = 0;

  // Settings.
  int thsStgEnmyCnt = 0;
  std::vector<kip::TemplateRef> ReSpnEnmies;
  std::vector<kip::ObjectRef> ReSpnPosits;
  kip::TemplateRef Enmy[kSlots];  // Enmy0 .. Enmy7 in data
  kip::ObjectRef Posit[kSlots];   // Posit0 .. Posit7
  float SpnTme[kSlots] = {};      // SpnTme0 .. SpnTme7
  kip::TemplateRef Exploi_EnmyApp;
  kip::TemplateRef Effec_EnmyApp;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Named operations: the appearance chain and the replacement allowance.
  void EnmyAppFX();
  void FXApp();
  void EnApp();
  void allwReSpn();

 private:
  void replace();

  int rndInt = 0;
  float spnTmr = 0;
  kip::TemplateRef thsEnmy;
  bool callReset = false;
  kip::ObjectRef thisPosit;
  bool EnmySpnd[kSlots] = {};  // Enmy0Spnd .. Enmy7Spnd
};
