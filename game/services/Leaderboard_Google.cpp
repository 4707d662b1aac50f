/*
 * Runs the timed sign-in and posts scores to the game-services client. start() sets the shared
 * board identifier and takes the first step at once; SignInRoutine() does one step a call and
 * schedules the next until the routine ends. Separately, update() turns the shared postScore flag
 * into one GameOver() call, which brings the stored best up to date before it tries to send.
 */
#include "game/services/Leaderboard_Google.h"

#include <cstdint>

#include "game/player/UI_TextManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"
#include "platform/prefs/Preferences.h"
#include "platform/services/GameServices.h"

namespace {
constexpr const char* kTopScoreKey = "TopScore";
constexpr double kStepWait = 2.0;
constexpr int kLastStep = 4;
}  // namespace

void Leaderboard_Google::describe(kip::Describe& d) {
  d.setting("leaderBoard", leaderBoard).setting("isSplashScreen", isSplashScreen);
  d.state("sgnInStp", sgnInStp);
  d.operation("OnShowLeaderBoard", &Leaderboard_Google::OnShowLeaderBoard)
      .operation("SignInRoutine", &Leaderboard_Google::SignInRoutine);
}

void Leaderboard_Google::start() {
  thisLeaderBoard = leaderBoard;
  sgnInStp = 1;
  SignInRoutine();
}

void Leaderboard_Google::SignInRoutine() {
  if (sgnInStp < 1 || sgnInStp > kLastStep) return;
  const int step = sgnInStp;
  // Moved on before the step's work, so the delayed call finds the next step already set: 1, 2, 3,
  // 4, then 0, which the range check above turns away.
  sgnInStp = step == kLastStep ? 0 : step + 1;
  kip::GameServices* client = engine().gameServices();
  switch (step) {
    case 1:
      // On any other scene's instance the routine ends here, within start(), and the client is not
      // set up a second time.
      if (!isSplashScreen) {
        sgnInStp = 0;
        return;
      }
      thisLeaderBoard = leaderBoard;
      break;
    case 2:
      if (client) {
        client->initialise(client->defaultConfiguration());
        client->activate();
      }
      break;
    case 3:
      if (client) {
        // The answer may come after the splash scene has gone: it touches the engine only.
        kip::Engine* e = &engine();
        client->authenticate([e](bool ok) { e->trace().event("signin", {{"ok", ok}}); });
      }
      break;
    default:
      return;  // step 4: the routine ends
  }
  invoke("SignInRoutine", kStepWait);
}

void Leaderboard_Google::update() {
  if (!postScore) return;
  // Lowered before posting, so one request is served once, by whichever instance updates first.
  postScore = false;
  GameOver();
}

void Leaderboard_Google::GameOver() {
  const int s = UI_TextManager::presScre;
  // Done before the sign-in check, so a best made while signed out is still stored; an equal score
  // writes nothing.
  if (kip::Preferences* prefs = engine().preferences(); prefs && s > prefs->getInt(kTopScoreKey, 0))
    prefs->setInt(kTopScoreKey, s);

  kip::GameServices* client = engine().gameServices();
  const bool signedIn = client && client->isAuthenticated();
  engine().trace().event("post", {{"board", thisLeaderBoard}, {"score", s}, {"sent", signedIn}});
  if (!signedIn) return;
  kip::Engine* e = &engine();
  client->reportScore(static_cast<std::int64_t>(s), thisLeaderBoard, [e](bool) { e->log().write(""); });
}

void Leaderboard_Google::OnShowLeaderBoard() {
  if (kip::GameServices* client = engine().gameServices()) client->showLeaderboard();
}
