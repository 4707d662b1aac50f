#pragma once
// The player's name on the title screen, as the leaderboard shows it: a tap on it starts editing,
// letters, digits and spaces type, Backspace takes one back, Return (or another tap) keeps the
// name, Escape drops the change. Shown only with a provider that lets the player choose a name.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class PlyrName : public kip::Component {
 public:
  // Game flag: a name is being typed, so the letter keys are the name's (the sound switch leaves
  // its "m" alone meanwhile).
  static inline bool nmeEdtng = false;

  kip::ObjectRef nmeTxt;  // the text that shows the name

  // A field that goes with its scene while the player types gives the keys back.
  ~PlyrName() override;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  // For the button on the name: starts editing, or keeps the name being edited.
  void Edit();

 private:
  void show();
  void keep();

  bool editing = false;
  std::string typed;
};
