#pragma once
// The game-services client the game talks to: sign the local player in, report scores to a
// leaderboard, show the leaderboard view. Providers differ in where the board lives (this machine,
// the project's leaderboard service); the game sees only this interface.
//
// Every answer reaches the game through a callback on the main thread, inside deliverAnswers(),
// which the engine calls at one fixed point of every frame; answers come in the order the requests
// were made, and a request never waits for its answer. Before activate(), the client does not
// serve the game: a sign-in or a report is answered false, nobody is signed in, and a request to
// show the view is dropped. Initialising, activating and signing in again are all accepted.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kip {

// Options a provider understands; the default configuration sets none of them.
struct GameServicesConfiguration {
  std::map<std::string, std::string, std::less<>> options;
};

using AnswerCallback = std::function<void(bool success)>;

// One line of a leaderboard view.
struct LeaderboardEntry {
  int rank = 0;             // 1 for the best; equal scores share a rank
  std::string player;
  std::int64_t score = 0;
  std::string date;         // YYYY-MM-DD of the score
  bool own = false;         // the local player's line
};

// What the view shows: every player's best score on one board, best first.
struct LeaderboardPage {
  std::string board;
  std::vector<LeaderboardEntry> top;
  // The local player's best line when it is not among `top`.
  std::optional<LeaderboardEntry> ownBelow;
};

// Draws a page over the game; the runner installs one that builds the in-game overlay.
using LeaderboardPresenter = std::function<void(const LeaderboardPage&)>;

class GameServices {
 public:
  virtual ~GameServices() = default;

  // The operations the game uses.
  virtual GameServicesConfiguration defaultConfiguration() const = 0;
  virtual void initialise(const GameServicesConfiguration& configuration) = 0;
  virtual void activate() = 0;
  // Tries to sign the local player in and later calls `answer` once.
  virtual void authenticate(AnswerCallback answer) = 0;
  // True once a sign-in has succeeded in this run of the game.
  virtual bool isAuthenticated() const = 0;
  // Sends `score` to the board `board` and later calls `answer` once with the outcome.
  virtual void reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) = 0;
  // Shows the provider's leaderboard view over the game (through the presenter).
  virtual void showLeaderboard() = 0;

  // Wiring, for the engine and the runner.
  // Runs the answers that are due, in request order; the engine calls it once a frame.
  virtual void deliverAnswers() = 0;
  virtual void setPresenter(LeaderboardPresenter presenter) = 0;
};

// Providers whose players choose the name shown on the board (the local one does). The title
// screen's name field finds it with a dynamic_cast of the engine's client.
class PlayerNaming {
 public:
  virtual ~PlayerNaming() = default;
  virtual std::string playerName() const = 0;
  // Stores the name for the next runs too; an unusable name (empty once cleaned) keeps the old.
  virtual void setPlayerName(const std::string& name) = 0;
  // The longest name the board keeps, in characters.
  static constexpr std::size_t kLongestName = 12;
  // The name as the board keeps it: printable ASCII, no leading or trailing spaces, at most
  // kLongestName characters. May come back empty.
  static std::string cleanName(const std::string& name);
};

}  // namespace kip
