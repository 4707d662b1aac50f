#pragma once
// The advertising client the game talks to: initialise with the game identifier, ask whether an
// advert is ready, show one. The local client below is the one the game ships with: its advert
// is an in-game card the player closes; nothing is fetched from anywhere.
#include <functional>
#include <string>

namespace kip {

class AdvertClient {
 public:
  virtual ~AdvertClient() = default;
  virtual void initialise(const std::string& gameId, bool testMode) = 0;
  virtual bool isReady() const = 0;
  virtual void show() = 0;
  virtual bool initialised() const = 0;
};

class Engine;

// Shows its advert as the template "Prf_AdvertCard" created over the running scene (a card
// with a close button). Ready once it has been initialised; the trace records both steps.
class LocalAdvertClient : public AdvertClient {
 public:
  explicit LocalAdvertClient(Engine& engine) : engine_(engine) {}
  void initialise(const std::string& gameId, bool testMode) override;
  bool isReady() const override { return initialised_; }
  void show() override;
  bool initialised() const override { return initialised_; }
  const std::string& gameId() const { return gameId_; }
  int shownCount() const { return shown_; }

 private:
  Engine& engine_;
  std::string gameId_;
  bool initialised_ = false;
  int shown_ = 0;
};

}  // namespace kip
