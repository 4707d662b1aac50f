#pragma once
// Where kip-board keeps players and scores. Two backends share this interface: SQLite for one
// machine, Redis for several service processes sharing one store. Every operation either does what
// it says or throws StoreError; a post returns only once the score is committed, so a score the
// service acknowledged is never lost.
//
// Ranking, the same in every backend: a board keeps each player's best score; players are ordered
// by best score, higher first, and among equal scores by who reached it first. A player's rank is
// 1 + the number of players with a strictly higher best score, so equal scores share a rank.
#include <chrono>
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

// The recording kept for a post is there but cannot be read back (its bytes were damaged in the
// store): no later try can read it either, so the post can only be refused.
class DamagedRecording : public StoreError {
 public:
  using StoreError::StoreError;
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

// A posted score and its game. It goes on the board only once a verifier has replayed the game
// and reached that score; until then it is pending, and a refused one keeps its reason, so that
// the player sees what became of it.
enum class PostState { Pending, Verified, Refused };
const char* stateName(PostState state);

struct PostRecord {
  std::int64_t id = 0;
  std::string board;
  std::int64_t player = 0;
  std::int64_t score = 0;
  PostState state = PostState::Pending;
  std::string reason;     // why it was refused
  std::string recording;  // the game's recording, kept while the post is pending
};

// A post handed to a verifier: the post, and the queue's own name for the hand-over.
struct Job {
  std::int64_t post = 0;
  std::string id;
};

class Limiter;

// A write that checks, before it writes, that the token is the player's own and that the player's
// allowance has room (the token first: a forged write uses up nobody's allowance).
enum class WriteRefusal { None, NotOwn, TooMany };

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

  // Keeps a post pending with its recording, and queues it for a verifier. A recording that was
  // posted before (the same hash, by anyone) is not queued again: the post is kept refused as
  // posted twice. Durable before it returns.
  virtual PostRecord submitPost(const std::string& board, std::int64_t player, std::int64_t score,
                                const std::string& recordingHash, const std::string& recording) = 0;
  // A post refused before any replay (it came without a recording), kept so the player sees why.
  virtual PostRecord refusePost(const std::string& board, std::int64_t player, std::int64_t score,
                                const std::string& reason) = 0;
  // The verdict on a pending post, given once: verified puts its score on the board as postScore
  // does, refused keeps the reason; the recording is let go either way. False, and nothing
  // changed, when the post is not pending any more: a job done twice (by a worker that died after
  // finishing it, and by the one that took it over) counts once.
  virtual bool finishPost(std::int64_t post, bool verified, const std::string& reason) = 0;
  virtual std::optional<PostRecord> findPost(std::int64_t post) = 0;
  // The player's latest posts on the board, newest first, without their recordings.
  virtual std::vector<PostRecord> recentPosts(const std::string& board, std::int64_t player, int n) = 0;

  // The next post to verify for `worker`, waiting up to `wait` for one. A job another worker
  // took and has not marked done within `stale` is handed out again (that worker died). Nothing
  // when there is none.
  virtual std::optional<Job> takeJob(const std::string& worker, std::chrono::milliseconds wait,
                                     std::chrono::milliseconds stale) = 0;
  // The job is done (its post finished): it is never handed out again.
  virtual void jobDone(const Job& job) = 0;
  // Wakes every takeJob that waits, to give nothing: the verifiers are stopping.
  virtual void stopJobs() {}

  // A post with its checks: the player's token (its hash) and a take from `limiter`'s `bucket`,
  // then postScore, or submitPost when `recording` is given (`packed`: the zlib stream it came
  // in, which a store that keeps recordings compressed may keep as it is). Here one step after
  // the other; a store that can do all of it in one exchange with its server does (Redis: one
  // script).
  virtual WriteRefusal checkedPostScore(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                        Limiter& limiter, const std::string& bucket, std::int64_t score,
                                        PostOutcome& outcome);
  virtual WriteRefusal checkedSubmitPost(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                         Limiter& limiter, const std::string& bucket, std::int64_t score,
                                         const std::string& recordingHash, const std::string& recording,
                                         const std::string& packed, PostRecord& post);

  // One line for the start-up message ("sqlite board.db", "redis 127.0.0.1:6379").
  virtual std::string describe() const = 0;
};

// Ranks for a list already in board order whose first entry is the board's best: equal scores
// share the rank of the first of them.
void assignRanks(std::vector<Standing>& inBoardOrder);

}  // namespace kip::board
