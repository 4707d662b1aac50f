#include "game/flow/GamePaused.h"

#include "game/flow/GmOvrSmry.h"
#include "platform/engine/Engine.h"

namespace {
constexpr const char* kTitleScene = "Tite";

void show(kip::ObjectRef& o, bool on) {
  if (o) o->setActive(on);
}
}  // namespace

void GamePaused::describe(kip::Describe& d) {
  d.setting("PausIcn", PausIcn)
      .setting("RmeIcon", RmeIcon)
      .setting("SFX_ButtonPress", SFX_ButtonPress)
      .setting("backButton", backButton)
      .setting("pausDia", pausDia);
  d.state("pause", pause);
  d.operation("ButtonPressed", &GamePaused::ButtonPressed)
      .operation("ExitPressed", &GamePaused::ExitPressed)
      .operation("NotExitPressed", &GamePaused::NotExitPressed)
      .operation("checkPauseStatus", &GamePaused::checkPauseStatus);
}

void GamePaused::start() {
  pause = false;
  show(RmeIcon, false);
  show(pausDia, false);
}

void GamePaused::update() {
  // Once leaving is asked for, the stage has only the rest of this frame: a back key still held
  // must not stop the clock again, or the title would open frozen.
  if (leaving) return;
  const kip::Input& in = engine().input();
  // The back key stops the game and asks; while stopped it is ignored, so holding it does nothing
  // more. The icons and the pause dialog stay as they are. A quick tap, down and up between two
  // frames, is never seen held: the press of this frame counts as well.
  // A phone's or a browser's back button is one press with no hold: it asks as Escape does,
  // and pressed again while the question shows, it answers NO (what a player means by going
  // back from a question).
  const bool back = in.keyPressed("Back");
  if (back && pause && backButton && backButton->activeSelf()) {
    NotExitPressed();
  } else if ((in.keyPressed("Escape") || in.keyPressed("e") || in.keyHeld("Escape") || in.keyHeld("e") || back) &&
             !pause) {
    pause = true;
    show(backButton, true);
    engine().setTimeScale(0);
  }
  // Away from the game: stop it behind the pause dialog, so that coming back finds it waiting.
  // Only the moment of leaving counts: a game resumed while still unfocused plays on.
  // Over the game over there is nothing to hold: the summary stays, and so does its way back.
  if (!in.focused() && !away && !pause && !GmOvrSmry::shwn) {
    pause = true;
    hushed = true;
    checkPauseStatus();
  }
  away = !in.focused();
  // The window's return brings its sounds back (the title wants them); a stage that was left
  // stays silent behind its dialog until the player picks it up again.
  if (hushed) {
    if (kip::Audio* audio = engine().audio()) audio->pauseAll();
  }
}

void GamePaused::unhush() {
  if (!hushed) return;
  hushed = false;
  if (kip::Audio* audio = engine().audio()) audio->resumeAll();
}

void GamePaused::ButtonPressed() {
  // Over the game over there is nothing left to pause: the pause dialog would only cover the
  // summary and hold the clock that takes the game back to the title.
  if (GmOvrSmry::shwn) return;
  engine().instantiate(SFX_ButtonPress);
  pause = !pause;
  if (!pause) unhush();
  checkPauseStatus();
}

void GamePaused::checkPauseStatus() {
  engine().setTimeScale(pause ? 0.0f : 1.0f);
  show(PausIcn, !pause);
  show(RmeIcon, pause);
  show(pausDia, pause);
}

void GamePaused::ExitPressed() {
  pause = false;
  leaving = true;
  unhush();
  // The time scale outlives the scene: the title must not open frozen.
  engine().setTimeScale(1);
  engine().instantiate(SFX_ButtonPress);
  engine().loadScene(kTitleScene);
}

void GamePaused::NotExitPressed() {
  unhush();
  engine().instantiate(SFX_ButtonPress);
  pause = false;
  show(backButton, false);
  engine().setTimeScale(1);
}
