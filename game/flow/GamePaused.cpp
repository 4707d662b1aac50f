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
  const bool back = in.keyPressed("Escape") || in.keyPressed("e") || in.keyHeld("Escape") || in.keyHeld("e");
  if (back && !pause) {
    pause = true;
    show(backButton, true);
    engine().setTimeScale(0);
  }
  // Away from the game: stop it behind the pause dialog, so that coming back finds it waiting.
  // Only the moment of leaving counts: a game resumed while still unfocused plays on.
  // Over the game over there is nothing to hold: the summary stays, and so does its way back.
  if (!in.focused() && !away && !pause && !GmOvrSmry::shwn) {
    pause = true;
    checkPauseStatus();
  }
  away = !in.focused();
}

void GamePaused::ButtonPressed() {
  // Over the game over there is nothing left to pause: the pause dialog would only cover the
  // summary and hold the clock that takes the game back to the title.
  if (GmOvrSmry::shwn) return;
  engine().instantiate(SFX_ButtonPress);
  pause = !pause;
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
  // The time scale outlives the scene: the title must not open frozen.
  engine().setTimeScale(1);
  engine().instantiate(SFX_ButtonPress);
  engine().loadScene(kTitleScene);
}

void GamePaused::NotExitPressed() {
  engine().instantiate(SFX_ButtonPress);
  pause = false;
  show(backButton, false);
  engine().setTimeScale(1);
}
