#pragma once
// Pause and leave, in a stage: the pause button stops the game (time scale 0) and shows the pause
// dialog; the back key (Escape, the phone's back button, or "e") stops it and asks whether to
// leave; the two answers go back to the title or play on, and the phone's back button pressed
// again while asked answers NO. A window that loses focus or is
// minimised (a phone app sent to the background) pauses the game the way the pause button does,
// and it stays paused, and silent, until the player resumes.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class GamePaused : public kip::Component {
 public:
  kip::ObjectRef PausIcn;
  kip::ObjectRef RmeIcon;
  kip::TemplateRef SFX_ButtonPress;
  kip::ObjectRef backButton;
  kip::ObjectRef pausDia;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // Bound to controls of the stage.
  void ButtonPressed();
  void ExitPressed();
  void NotExitPressed();
  void checkPauseStatus();

 private:
  bool pause = false;
  bool away = false;     // the window had lost focus at the last frame
  bool leaving = false;  // the title is on its way
  bool hushed = false;   // paused by leaving the window: its sounds wait for the player too

  void unhush();
};
