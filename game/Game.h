#pragma once
// What the game adds to the engine: its component classes with their execution order, and its
// class-wide flags.
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/GameFlags.h"

namespace game {

// Every component class the scene data may name, each with its execution order.
kip::ComponentRegistry components();
// Registers every game flag under "Owner.field".
void registerFlags(kip::GameFlags& flags);
// Puts every game flag back to its process-start value (tests).
void resetFlags();

// The template the advert client shows as its advert: a card with a close button.
inline constexpr const char* kAdvertCardTemplate = "Prf_AdvertCard";

}  // namespace game
