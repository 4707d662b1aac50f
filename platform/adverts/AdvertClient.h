#pragma once
// The advert client the game ships with (AdvertClient is the engine's interface, in
// platform/engine/Services.h): its advert is an in-game card the player closes; nothing is
// fetched from anywhere.
#include <string>

#include "platform/engine/Services.h"

namespace kip {

class Engine;

// Shows its advert as a template created over the running scene (a card with a close button);
// the game names the template. Ready once it has been initialised; the trace records both steps.
class LocalAdvertClient : public AdvertClient {
 public:
  // The card's template is checked with every scene that loads from here on.
  LocalAdvertClient(Engine& engine, std::string cardTemplate);
  void initialise(const std::string& gameId, bool testMode) override;
  bool isReady() const override { return initialised_; }
  void show() override;
  bool initialised() const override { return initialised_; }
  const std::string& gameId() const { return gameId_; }
  int shownCount() const { return shown_; }

 private:
  Engine& engine_;
  std::string cardTemplate_;
  std::string gameId_;
  bool initialised_ = false;
  int shown_ = 0;
};

}  // namespace kip
