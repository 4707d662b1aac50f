#include "platform/adverts/AdvertClient.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"

namespace kip {

LocalAdvertClient::LocalAdvertClient(Engine& engine, std::string cardTemplate)
    : engine_(engine), cardTemplate_(std::move(cardTemplate)) {
  engine_.requireTemplate(cardTemplate_);
}

void LocalAdvertClient::initialise(const std::string& gameId, bool testMode) {
  (void)testMode;  // the local card is the same either way
  gameId_ = gameId;
  initialised_ = true;
  engine_.trace().event("advert", {{"what", "init"}});
}

void LocalAdvertClient::show() {
  if (!initialised_) return;
  ++shown_;
  engine_.trace().event("advert", {{"what", "shown"}});
  // The card's template was checked when the scene loaded.
  engine_.instantiate(cardTemplate_);
}

}  // namespace kip
