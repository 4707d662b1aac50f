#include "game/player/UI_TextManager.h"

#include <cstdint>
#include <string>

#include "game/flow/AttrctMde.h"
#include "platform/engine/Engine.h"
#include "platform/prefs/Preferences.h"

namespace {
constexpr const char* kTopScoreKey = "TopScore";
constexpr std::size_t kScoreDigits = 6;
}  // namespace

void UI_TextManager::describe(kip::Describe& d) {
  d.setting("TEXT_presentScore", TEXT_presentScore).setting("TEXT_bestScore", TEXT_bestScore);
  d.operation("scoreDisplay", &UI_TextManager::scoreDisplay);
}

void UI_TextManager::start() {
  chckScreDisplay = false;
  scoreDisplay();
}

void UI_TextManager::update() {
  if (!chckScreDisplay) return;
  chckScreDisplay = false;
  scoreDisplay();
}

std::string UI_TextManager::format(long long score) {
  const bool negative = score < 0;
  // Through unsigned so that the most negative value has a magnitude too.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(score) : static_cast<unsigned long long>(score);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < kScoreDigits) digits.insert(0, kScoreDigits - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

void UI_TextManager::scoreDisplay() {
  if (TEXT_presentScore) TEXT_presentScore->setText(format(presScre));
  // Without a store (tests, a broken disk) the best score reads 0 and nothing is written; the
  // attract mode's demo score is never a best.
  kip::Preferences* prefs = engine().preferences();
  std::int64_t best = prefs ? prefs->getInt(kTopScoreKey, 0) : 0;
  if (prefs && presScre > best && !AttrctMde::onAttrct) {
    prefs->setInt(kTopScoreKey, presScre);
    best = prefs->getInt(kTopScoreKey, 0);
  }
  if (TEXT_bestScore) TEXT_bestScore->setText(format(best));
}
