/*
 * Turns the provider name in the settings into a client; a name other than "local" gives null and
 * fills `error`.
 */
#include "platform/services/GameServicesProvider.h"

namespace kip {

std::unique_ptr<GameServices> makeGameServices(const GameServicesSettings& settings, std::string& error) {
  if (settings.provider == "local") return std::make_unique<LocalGameServices>(settings.local);
  error = "unknown game-services provider '" + settings.provider + "' (known: local)";
  return nullptr;
}

}  // namespace kip
