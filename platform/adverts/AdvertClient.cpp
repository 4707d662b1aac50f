#include "platform/adverts/AdvertClient.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"

namespace kip {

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
  // The card is data: a scene without the template still counts the advert as shown.
  engine_.instantiate(cardTemplate_);
}

}  // namespace kip
