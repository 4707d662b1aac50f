#pragma once
// What the leaderboard, view and rating tests share: the game with its stored preferences and a
// real local game-services client, set up as a headless run sets them up, data in a scratch folder.
#include <memory>
#include <string>

#include "game/services/LeaderboardView.h"
#include "platform/prefs/Preferences.h"
#include "platform/services/LocalGameServices.h"
#include "tests/game/PlayerTestKit.h"
#include "tests/services/ServicesTestKit.h"

namespace servicestest {

class ServicesHarness : public playertest::GameHarness {
 public:
  ServicesHarness() : dir(kiptest::freshDir("data")), prefs(kip::Preferences::open(dir)) {
    prefs.setWriteObserver([this](const std::string& key, std::int64_t value) {
      engine.trace().event("pref", {{"key", key}, {"value", value}});
    });
    engine.setPreferences(&prefs);
    // As in a headless run: the debug log goes to the trace.
    engine.log().setSink([this](const std::string& line) { engine.trace().event("log", {{"text", line}}); });
    makeClient();
  }
  ~ServicesHarness() { engine.setGameServices(nullptr); }

  // A new run of the game on the same data folder (the flags start over too).
  void makeClient() {
    engine.setGameServices(nullptr);
    client.reset();
    client = std::make_unique<kip::LocalGameServices>(headlessOptions(dir));
    client->setPresenter([this](const kip::LeaderboardPage& page) { LeaderboardView::present(engine, page); });
    engine.setGameServices(client.get());
  }

  // Signs the local player in as the splash scene's routine would.
  void signIn() {
    client->initialise(client->defaultConfiguration());
    client->activate();
    client->authenticate({});
    runFrames(1);
  }

  // The splash instance, or a posting one, in a scene of its own, with `more` objects beside it.
  std::string sceneWith(bool splash, const std::string& more = "") const {
    return std::string(R"({"objects": [{"name": "Leaderboard", "components": [{"type": "Leaderboard_Google",
        "fields": {"isSplashScreen": )") +
           (splash ? "true" : "false") + "}}]}" + (more.empty() ? "" : ", " + more) + "]}";
  }

  std::filesystem::path dir;
  kip::Preferences prefs;
  std::unique_ptr<kip::LocalGameServices> client;
};

}  // namespace servicestest
