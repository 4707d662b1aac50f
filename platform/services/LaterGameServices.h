#pragma once
// A provider made when it is first needed rather than at start-up: opening the boards' stores
// is work a page on a slow phone would otherwise do before its first frame. It stands in for
// the provider its maker makes, calls it on from the first one on (a call that needs it makes it
// at once), and is made at the latest when the runner says so (make()), once the first frame is
// on screen. Until then there are no answers to deliver, nor any sign-in to report.
//
// Both providers the game knows name players and place scores, so this one does too; a maker
// that gives none (its failure, already told) leaves a game without services: no sign-in, no
// name but the empty one, no place.
#include <functional>
#include <memory>
#include <string>

#include "platform/services/GameServices.h"

namespace kip {

class LaterGameServices : public GameServices, public PlayerNaming, public ScorePlacing {
 public:
  // `make` is called once, on the main thread; `made` (if any) then, with what it gave.
  using Maker = std::function<std::unique_ptr<GameServices>()>;
  using Made = std::function<void(GameServices*)>;
  LaterGameServices(Maker make, Made made);

  // Makes the provider now, if it is not made yet.
  void make() const;
  bool isMade() const { return made_; }
  // The provider, made if it was not yet (null when its maker gave none).
  GameServices* provider() const;

  GameServicesConfiguration defaultConfiguration() const override;
  void initialise(const GameServicesConfiguration& configuration) override;
  void activate() override;
  void authenticate(AnswerCallback answer) override;
  bool isAuthenticated() const override;
  void reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) override;
  void showLeaderboard() override;
  // Nothing was asked of a provider not made yet: nothing to deliver, and nothing made for it.
  void deliverAnswers() override;
  void setPresenter(LeaderboardPresenter presenter) override;

  std::string playerName() const override;
  void setPlayerName(const std::string& name) override;
  void placeOf(std::int64_t score, const std::string& board, PlaceAnswer answer) override;

 private:
  mutable Maker make_;
  mutable Made onMade_;
  mutable std::unique_ptr<GameServices> provider_;
  mutable LeaderboardPresenter presenter_;
  mutable bool made_ = false;
};

}  // namespace kip
