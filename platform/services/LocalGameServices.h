#pragma once
// The game-services provider that needs no network: the leaderboards live on this machine (see
// LeaderboardStore), the local player is the signed-in user, under a name the player chooses
// (at first, one made from the system's user name). Sign-in succeeds once the client is active.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/AnswerQueue.h"
#include "platform/services/GameServices.h"
#include "platform/services/LeaderboardStore.h"

namespace kip {

struct LocalGameServicesOptions {
  std::filesystem::path dataDir;  // the folder of the preferences
  AnswerTiming timing = AnswerTiming::Live;
  // The date of a new score, in seconds since 1970-01-01 UTC; the system clock when empty.
  std::function<std::int64_t()> clock;
  // The name until the player chooses one; empty: made from the system's user name.
  std::string defaultName;
  // Dates in the view: the local calendar, or UTC (headless runs, the same on every machine).
  bool utcDates = false;
  int topCount = 10;  // lines of the view before the player's own
};

class LocalGameServices : public GameServices, public PlayerNaming, public ScorePlacing {
 public:
  // Opens the store at once (it is start-up, not a frame); never throws.
  explicit LocalGameServices(LocalGameServicesOptions options);
  // Waits for the scores on their way to the disk.
  ~LocalGameServices() override;

  GameServicesConfiguration defaultConfiguration() const override { return {}; }
  void initialise(const GameServicesConfiguration& configuration) override;
  void activate() override;
  void authenticate(AnswerCallback answer) override;
  bool isAuthenticated() const override { return active_ && signedIn_; }
  void reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) override;
  void showLeaderboard() override;
  void deliverAnswers() override { queue_.deliver(); }
  void setPresenter(LeaderboardPresenter presenter) override { presenter_ = std::move(presenter); }
  // Asked after a report, it counts that score in: both go through the worker in order.
  void placeOf(std::int64_t score, const std::string& board, PlaceAnswer answer) override;
  // The place of `score` among `bests` (1 when none is higher) (exposed for tests).
  static int placeAmong(std::int64_t score, const std::vector<ScoreRow>& bests);

  std::string playerName() const override { return name_; }
  void setPlayerName(const std::string& name) override;
  // True while the name is the one made from the system's user name, the player not having
  // chosen one (nor the options given a default): a provider that sends the name elsewhere
  // sends a neutral one instead.
  bool nameFromSystem() const { return nameFromSystem_; }

  bool initialised() const { return initialised_; }
  bool active() const { return active_; }
  // The store's line from opening, empty when it opened cleanly.
  const std::string& warning() const { return warning_; }
  // A name made from the system's user name (or "Player").
  static std::string systemPlayerName();
  // The page a view shows for `board`, from rows already ranked (exposed for tests).
  static LeaderboardPage pageFor(const std::string& board, const std::vector<ScoreRow>& bests,
                                 const std::string& player, int topCount, bool utcDates);

 private:
  std::int64_t now() const;

  LocalGameServicesOptions options_;
  std::string name_;
  std::string warning_;
  GameServicesConfiguration configuration_;
  bool initialised_ = false;
  bool active_ = false;
  bool signedIn_ = false;
  bool nameFromSystem_ = false;
  std::optional<std::string> lastBoard_;  // the board last reported to in this run
  LeaderboardPresenter presenter_;
  // Touched only by jobs on the queue's worker once the constructor returns.
  std::unique_ptr<LeaderboardStore> store_;
  AnswerQueue queue_;  // last: its worker stops (finishing its jobs) before the store goes
};

}  // namespace kip
