#pragma once
// Joins the game to the game-services client and its one leaderboard. The splash scene's instance
// activates the client and signs the player in (a routine of timed steps); every instance posts
// the score when the stage manager raises postScore, keeping "TopScore" up to date on the way;
// OnShowLeaderBoard is for a button that shows the leaderboard view.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

// The identifier of the game's one leaderboard, the world ranking: a build setting
// (KIP_LEADERBOARD_WORLD_RANKING), 18 characters, issued by the game-services provider.
inline constexpr const char* leaderboard_world_ranking = KIP_LEADERBOARD_WORLD_RANKING;

class Leaderboard_Google : public kip::Component {
 public:
  // Game flags: the board every posting goes to (copied by the last instance created), and the
  // post request, which waits for the next instance when none is there to serve it.
  static inline bool postScore = false;
  static inline std::string thisLeaderBoard;
  // The next step of a splash's sign-in that its scene left before the sign-in was asked for
  // (0: none). Not a game flag: no scene reads it, and it stays out of the trace.
  static inline int cutSignInStep = 0;

  // Settings. Scene data may leave leaderBoard out: it then is the build's world ranking.
  std::string leaderBoard = leaderboard_world_ranking;
  bool isSplashScreen = false;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

  // For a button: the client's leaderboard view, whether or not it is active or anybody is
  // signed in (the client decides what to show).
  void OnShowLeaderBoard();
  // The sign-in routine's steps, one every 2 s of game time (a delayed call by name).
  void SignInRoutine();

 private:
  void GameOver();
  // One step of the sign-in routine; false once it has ended.
  bool signInStep();


  int sgnInStp = 0;  // the routine's next step (1 to 4), 0 once it has ended
};
