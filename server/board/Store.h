#pragma once
// Where kip-board keeps players and scores. Two backends share this interface: SQLite for one
// machine, Redis for several service processes sharing one store. Every operation either does what
// it says or throws StoreError; a post returns only once the score is committed, so a score the
// service acknowledged is never lost.
//
// Ranking, the same in every backend: a board keeps each player's best score; players are ordered
// by best score, higher first, and among equal scores by who reached it first. A player's rank is
// 1 + the number of players with a strictly higher best score, so equal scores share a rank.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kip::board {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlayerRecord {
  std::int64_t id = 0;
  std::string name;
  std::string tokenHash;  // hex SHA-256 of the player's token; the token itself is never stored
};

struct Standing {
  std::int64_t player = 0;
  std::string name;
  std::int64_t score = 0;
  std::int64_t rank = 0;
};

struct PostOutcome {
  std::int64_t best = 0;   // the player's best score on the board after this post
  std::int64_t rank = 0;   // the rank of that best score
  bool improved = false;   // whether this post raised the best score
};

class BoardStore {
 public:
  virtual ~BoardStore() = default;

  // A new player; ids start at 1 and are never reused.
  virtual std::int64_t addPlayer(const std::string& name, const std::string& tokenHash) = 0;
  virtual std::optional<PlayerRecord> findPlayer(std::int64_t id) = 0;
  // Gives the player a new name, shown on every board from now on. False when there is no such
  // player (nothing is then stored).
  virtual bool renamePlayer(std::int64_t id, const std::string& name) = 0;

  // Keeps the score when it beats the player's best on that board. Durable before it returns.
  virtual PostOutcome postScore(const std::string& board, std::int64_t player,
                                std::int64_t score) = 0;

  // The first n standings, best first, ranks as above.
  virtual std::vector<Standing> top(const std::string& board, int n) = 0;
  // The player's standing, or nothing when the player has no score on the board.
  virtual std::optional<Standing> standing(const std::string& board, std::int64_t player) = 0;

  // One line for the start-up message ("sqlite board.db", "redis 127.0.0.1:6379").
  virtual std::string describe() const = 0;
};

// Ranks for a list already in board order whose first entry is the board's best: equal scores
// share the rank of the first of them.
void assignRanks(std::vector<Standing>& inBoardOrder);

}  // namespace kip::board
