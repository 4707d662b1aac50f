#pragma once
// The music of a stage: the stage music from the start, the power-mode music while a power ball
// works, the two-part clear jingle and the lit-bomb bonus music. It only answers three request
// flags; every tune is an object made from a template that starts its own sound.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class MusManager : public kip::Component {
 public:
  kip::TemplateRef StgMus;
  kip::TemplateRef PwrActvMus;
  kip::TemplateRef SFX_ClrMusc0;
  kip::TemplateRef SFX_ClrMusc1;
  kip::TemplateRef freBmbBnsMusic;
  // Game flags: requests raised by the stage manager, the player and the bonus dialog.
  static inline bool plyClrMusic = false;
  static inline bool plyPwrActvMusic = false;
  static inline bool Sta_freBmbBnsMusic = false;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void ClrSfxPt2();
  void plySingleTime();

 private:
  kip::ObjectRef thisMusObj;
  kip::ObjectRef thisPwrActvMus;
};
