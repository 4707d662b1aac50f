/*
 * Answers each raised flag once, since update lowers it as it acts. The clear and power requests
 * pause the stage music, and a delayed call resumes it 6 s after a power request. The bonus
 * request destroys the stage music instead of pausing it.
 */
#include "game/flow/MusManager.h"

#include "platform/engine/Engine.h"

namespace {
constexpr double kClearTailDelay = 1.5;
constexpr double kPowerModeLength = 6.0;

// A null object gives an empty ref, which the checks before pausing, resuming or destroying skip.
kip::ObjectRef refTo(kip::Object* o) { return o ? o->ref() : kip::ObjectRef{}; }
}  // namespace

void MusManager::describe(kip::Describe& d) {
  d.setting("StgMus", StgMus)
      .setting("PwrActvMus", PwrActvMus)
      .setting("SFX_ClrMusc0", SFX_ClrMusc0)
      .setting("SFX_ClrMusc1", SFX_ClrMusc1)
      .setting("freBmbBnsMusic", freBmbBnsMusic);
  d.state("thisMusObj", thisMusObj).state("thisPwrActvMus", thisPwrActvMus);
  d.operation("ClrSfxPt2", &MusManager::ClrSfxPt2).operation("plySingleTime", &MusManager::plySingleTime);
}

void MusManager::start() {
  thisMusObj = refTo(engine().instantiate(StgMus));
  // The flag is class-wide, so a request left from an earlier stage would otherwise play here.
  plyClrMusic = false;
  Sta_freBmbBnsMusic = false;
  // plyPwrActvMusic is left alone: a ball taken in the very first frame still gets its music.
}

void MusManager::update() {
  kip::Engine& e = engine();
  if (plyClrMusic) {
    if (thisMusObj) e.pauseSound(*thisMusObj);
    plyClrMusic = false;
    e.instantiate(SFX_ClrMusc0);
    invoke("ClrSfxPt2", kClearTailDelay);
  }
  if (plyPwrActvMusic) {
    plyPwrActvMusic = false;
    if (thisMusObj) e.pauseSound(*thisMusObj);
    thisPwrActvMus = refTo(e.instantiate(PwrActvMus));
    invoke("plySingleTime", kPowerModeLength);
  }
  // Handled last, so power music created earlier in this same frame is destroyed too.
  if (Sta_freBmbBnsMusic) {
    Sta_freBmbBnsMusic = false;
    if (thisMusObj) e.destroy(thisMusObj.get());
    if (thisPwrActvMus) e.destroy(thisPwrActvMus.get());
    e.instantiate(freBmbBnsMusic);
  }
}

void MusManager::ClrSfxPt2() { engine().instantiate(SFX_ClrMusc1); }

void MusManager::plySingleTime() {
  if (thisMusObj) engine().resumeSound(*thisMusObj);
}
