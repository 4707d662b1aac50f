#include "game/services/Leaderboard_Google.h"

#include <cstdint>

#include "game/flow/AttrctMde.h"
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
  // The splash's tap skips it at once, before its routine has signed the player in: the next
  // scene's instance (the title's) makes the steps it left, without waiting.
  if (!isSplashScreen && cutSignInStep > 0) {
    sgnInStp = cutSignInStep;
    while (sgnInStp > 0 && signInStep()) {
    }
    sgnInStp = 0;
    return;
  }
  sgnInStp = 1;
  SignInRoutine();
}

void Leaderboard_Google::SignInRoutine() {
  if (signInStep()) invoke("SignInRoutine", kStepWait);
}

bool Leaderboard_Google::signInStep() {
  if (sgnInStp < 1 || sgnInStp > kLastStep) return false;
  const int step = sgnInStp;
  sgnInStp = step == kLastStep ? 0 : step + 1;
  // Until the routine has asked for the sign-in, leaving its scene cuts it short here.
  cutSignInStep = step >= 3 ? 0 : sgnInStp;
  kip::GameServices* client = engine().gameServices();
  switch (step) {
    case 1:
      if (!isSplashScreen) {
        sgnInStp = 0;
        cutSignInStep = 0;
        return false;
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
      return false;  // step 4: the routine ends
  }
  return true;
}

void Leaderboard_Google::update() {
  if (!postScore) return;
  postScore = false;
  // A request out of the attract mode is dropped: its demo score neither posts nor becomes a best.
  if (AttrctMde::onAttrct) return;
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
