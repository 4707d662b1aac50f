/*
 * Forwards game-services calls to a provider built on the first call that needs it. Most methods
 * go through provider(), which runs make() and may return null; they then do nothing or return an
 * empty value. Delivering answers and setting a presenter leave an unmade provider unmade, and a
 * presenter set early is held for it.
 */
#include "platform/services/LaterGameServices.h"

#include <utility>

namespace kip {

LaterGameServices::LaterGameServices(Maker make, Made made) : make_(std::move(make)), onMade_(std::move(made)) {}

// Const, with the members it changes mutable, so that const queries such as isAuthenticated can
// trigger it.
void LaterGameServices::make() const {
  if (made_) return;
  // Set first: a maker or its follower that calls back in finds the provider being made, not a
  // second one.
  made_ = true;
  // Until the maker returns, provider_ is null, so a call coming back in takes the null path.
  provider_ = make_ ? make_() : nullptr;
  // Frees whatever the maker captured, as it runs only once.
  make_ = nullptr;
  // The presenter goes in before onMade_ runs, so the follower gets a provider that already has
  // it.
  if (provider_ && presenter_) provider_->setPresenter(std::move(presenter_));
  presenter_ = nullptr;
  if (onMade_) onMade_(provider_.get());
  onMade_ = nullptr;
}

GameServices* LaterGameServices::provider() const {
  make();
  return provider_.get();
}

GameServicesConfiguration LaterGameServices::defaultConfiguration() const {
  GameServices* p = provider();
  return p ? p->defaultConfiguration() : GameServicesConfiguration{};
}

void LaterGameServices::initialise(const GameServicesConfiguration& configuration) {
  if (GameServices* p = provider()) p->initialise(configuration);
}

void LaterGameServices::activate() {
  if (GameServices* p = provider()) p->activate();
}

void LaterGameServices::authenticate(AnswerCallback answer) {
  if (GameServices* p = provider()) p->authenticate(std::move(answer));
}

bool LaterGameServices::isAuthenticated() const {
  GameServices* p = provider();
  return p && p->isAuthenticated();
}

void LaterGameServices::reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) {
  if (GameServices* p = provider()) p->reportScore(score, board, std::move(answer));
}

void LaterGameServices::showLeaderboard() {
  if (GameServices* p = provider()) p->showLeaderboard();
}

void LaterGameServices::deliverAnswers() {
  if (made_ && provider_) provider_->deliverAnswers();
}

void LaterGameServices::setPresenter(LeaderboardPresenter presenter) {
  if (made_) {
    if (provider_) provider_->setPresenter(std::move(presenter));
    return;
  }
  presenter_ = std::move(presenter);
}

std::string LaterGameServices::playerName() const {
  // A dynamic_cast of null gives null, so one test covers both a missing provider and one that
  // names no players.
  auto* naming = dynamic_cast<PlayerNaming*>(provider());
  return naming ? naming->playerName() : std::string();
}

void LaterGameServices::setPlayerName(const std::string& name) {
  if (auto* naming = dynamic_cast<PlayerNaming*>(provider())) naming->setPlayerName(name);
}

void LaterGameServices::placeOf(std::int64_t score, const std::string& board, PlaceAnswer answer) {
  if (auto* placing = dynamic_cast<ScorePlacing*>(provider())) placing->placeOf(score, board, std::move(answer));
}

}  // namespace kip
