/*
 * start() makes the button and points its press at tglVib(), which flips and stores the choice;
 * both call apply() to write the label.
 */
#include "game/flow/VibTgl.h"

#include "game/effects/Vibration.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

void VibTgl::describe(kip::Describe& d) {
  d.setting("Prf_VibBtn", Prf_VibBtn).setting("SFX_ButtonPress", SFX_ButtonPress);
  d.state("vibOn", vibOn);
  d.operation("tglVib", &VibTgl::tglVib);
}

void VibTgl::start() {
  if (!vibration::available(engine())) return;
  vibOn = vibration::wanted(engine());
  kip::Object* button = engine().instantiate(Prf_VibBtn);
  if (!button) return;
  vibBtn = button->ref();
  // The template cannot name the scene's object: its button is pointed at this switch here.
  if (kip::ButtonPart* part = button->button()) {
    part->target = object().name();
    part->component = "VibTgl";
    // The same name that describe() registers for tglVib(); change both together.
    part->operation = "tglVib";
  }
  // With several text children the last becomes the label; with none, the switch still works
  // unlabelled.
  for (kip::Object* child : button->children())
    if (child->text()) vibTxt = child->ref();
  apply();
}

void VibTgl::tglVib() {
  // When start() made no button, a call by name changes and stores nothing.
  if (!vibBtn) return;
  vibOn = !vibOn;
  if (kip::PreferenceStore* prefs = engine().preferences()) prefs->setInt(vibration::kVibrationKey, vibOn ? 1 : 0);
  apply();
  engine().instantiate(SFX_ButtonPress);
}

void VibTgl::apply() {
  if (vibTxt) vibTxt->setText(vibOn ? "VIBRATION: ON" : "VIBRATION: OFF");
}
