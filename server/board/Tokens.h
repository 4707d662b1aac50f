#pragma once
// Player tokens: 32 random bytes from the operating system's generator, given to the player once
// as 64 hex digits; the service keeps only their SHA-256.
#include <string>
#include <string_view>

namespace kip::board {

std::string newToken();
std::string tokenHash(std::string_view token);
// Compares in time that does not depend on where the texts differ.
bool sameHash(std::string_view a, std::string_view b);

}  // namespace kip::board
