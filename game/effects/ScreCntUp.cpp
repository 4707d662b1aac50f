#include "game/effects/ScreCntUp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "game/effects/Motion.h"
#include "game/player/UI_TextManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

void ScreCntUp::describe(kip::Describe& d) {
  d.setting("tme", tme);
  d.state("shwn", shwn).state("to", to);
}

namespace {

// The number the text holds (a score as UI_TextManager writes it); false for anything else.
bool readNumber(kip::Object& o, int& out) {
  const kip::TextPart* text = o.text();
  if (!text || text->text.empty()) return false;
  const char* first = text->text.data();
  const char* last = first + text->text.size();
  const auto [end, error] = std::from_chars(first, last, out);
  return error == std::errc() && end == last;
}

}  // namespace

void ScreCntUp::start() {
  // A stage starts showing the score the game has, not climbing to it.
  int now = 0;
  readNumber(object(), now);
  shwn = frm = to = now;
  age = 0;
  object().look().text.reset();
}

void ScreCntUp::update() {
  kip::Look& look = object().look();
  int score = 0;
  // It follows whatever number its text holds: the score, or the best score rising with it.
  if (!readNumber(object(), score)) {
    look.text.reset();
    return;
  }
  // Down (a new game) or with motion reduced, the number is simply the score.
  if (score < shwn || tme <= 0 || motion::reduced(engine())) {
    shwn = frm = to = score;
    look.text.reset();
    return;
  }
  if (score != to) {
    frm = shwn;
    to = score;
    age = 0;
  }
  if (shwn == to) return;
  age += engine().deltaTime();
  // Fast at first and settling onto the new value.
  const float u = std::min(1.0f, age / tme);
  const float eased = 1.0f - (1.0f - u) * (1.0f - u);
  shwn = u >= 1.0f ? to : frm + static_cast<int>(std::floor(static_cast<float>(to - frm) * eased));
  if (shwn == to) look.text.reset();
  else look.text = UI_TextManager::format(shwn);
}
