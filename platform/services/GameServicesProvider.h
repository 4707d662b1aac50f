#pragma once
// Which game-services provider serves the game is a setting: "local" (the default, no network)
// keeps the boards on this machine. Other providers are added here by name.
#include <memory>
#include <string>

#include "platform/services/GameServices.h"
#include "platform/services/LocalGameServices.h"

namespace kip {

struct GameServicesSettings {
  std::string provider = "local";
  LocalGameServicesOptions local;
};

// The provider the settings name, or null with `error` set ("unknown provider ...").
std::unique_ptr<GameServices> makeGameServices(const GameServicesSettings& settings, std::string& error);

}  // namespace kip
