#pragma once
// The game-services client interface lives with the engine that calls it (engine/Services.h);
// this header adds what only the providers and the title screen need.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/Services.h"

namespace kip {

// Providers whose players choose the name shown on the board (the local one does). The title
// screen's name field finds it with a dynamic_cast of the engine's client.
class PlayerNaming {
 public:
  virtual ~PlayerNaming() = default;
  virtual std::string playerName() const = 0;
  // Stores the name for the next runs too; an unusable name (empty once cleaned) keeps the old.
  virtual void setPlayerName(const std::string& name) = 0;
  // The longest name the board keeps, in characters.
  static constexpr std::size_t kLongestName = 12;
  // The name as the board keeps it: printable ASCII, no leading or trailing spaces, at most
  // kLongestName characters. May come back empty.
  static std::string cleanName(const std::string& name);
};

// Providers that keep a board on this machine say where a score stands on it: the game-over
// summary shows the player's place. The summary finds it with a dynamic_cast of the client.
class ScorePlacing {
 public:
  virtual ~ScorePlacing() = default;
  // Later calls `answer` on the main thread, in order with the other requests, with the place
  // `score` takes among the best lines of `board` (1: nothing beats it; equal scores share a
  // place) and the number of lines the board holds.
  using PlaceAnswer = std::function<void(int place, int lines)>;
  virtual void placeOf(std::int64_t score, const std::string& board, PlaceAnswer answer) = 0;
};

}  // namespace kip
