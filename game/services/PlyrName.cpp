/*
 * Runs the name field as a switch between showing and editing. Edit() copies the provider's name
 * into typed, update() changes that copy from the keys pressed in a frame, and only keep() hands
 * it back. The shared flag nmeEdtng goes up and down together with editing, so a way out of
 * editing has to clear both.
 */
#include "game/services/PlyrName.h"

#include <cctype>

#include "platform/engine/Engine.h"
#include "platform/services/GameServices.h"

namespace {
constexpr const char* kCursor = "_";

// Null when there is no game-services client or it does not implement PlayerNaming, so callers
// test the result.
kip::PlayerNaming* naming(kip::Engine& engine) { return dynamic_cast<kip::PlayerNaming*>(engine.gameServices()); }
}  // namespace

void PlyrName::describe(kip::Describe& d) {
  d.setting("nmeTxt", nmeTxt);
  d.state("editing", editing).state("typed", typed);
  d.operation("Edit", &PlyrName::Edit);
}

PlyrName::~PlyrName() {
  // Only a field that is itself being edited lowers the shared flag.
  if (editing) nmeEdtng = false;
}

void PlyrName::start() {
  if (!naming(engine())) object().setActive(false);
  show();
}

void PlyrName::Edit() {
  kip::PlayerNaming* n = naming(engine());
  if (!n) return;
  if (editing) {
    keep();
    return;
  }
  editing = true;
  nmeEdtng = true;
  typed = n->playerName();
  show();
}

void PlyrName::update() {
  if (!editing) return;
  const kip::Input& in = engine().input();
  if (in.keyPressed("Escape") || in.keyPressed("Back")) {
    // typed is left unsaved, and show() goes back to the provider's name.
    editing = false;
    nmeEdtng = false;
    show();
    return;
  }
  if (in.keyPressed("Return") || in.keyPressed("Keypad Enter")) {
    keep();
    return;
  }
  const std::string before = typed;
  if (in.keyPressed("Backspace") && !typed.empty()) typed.pop_back();
  // Arcade style: names in capitals.
  for (char c = 'a'; c <= 'z'; ++c)
    if (in.keyPressed(std::string(1, c))) typed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char c = '0'; c <= '9'; ++c)
    if (in.keyPressed(std::string(1, c))) typed += c;
  if (in.keyPressed("Space")) typed += ' ';
  if (typed.size() > kip::PlayerNaming::kLongestName) typed.resize(kip::PlayerNaming::kLongestName);
  if (typed != before) show();
}

void PlyrName::keep() {
  // Has to be off before show(), which then displays the name the provider holds instead of typed.
  editing = false;
  nmeEdtng = false;
  if (kip::PlayerNaming* n = naming(engine())) n->setPlayerName(typed);
  show();
}

void PlyrName::show() {
  if (!nmeTxt) return;
  kip::PlayerNaming* n = naming(engine());
  if (editing) nmeTxt->setText(typed + kCursor);
  else nmeTxt->setText(n ? n->playerName() : "");
}
