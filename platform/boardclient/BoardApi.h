#pragma once
// What the game says to kip-board and how it reads the answers, for both of its clients (the
// desktop's worker thread, the page's fetch): the paths, the bodies, which answer means what.
// Only the sending differs between them. The service's API is described in
// server/board/BoardService.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kip {

struct BoardEntry {
  std::int64_t rank = 0;
  std::int64_t player = 0;
  std::string name;
  std::int64_t score = 0;
};

// One of the player's own scores, as far as it got: still in the outbox on this machine, received
// and waiting for the service to replay its game, on the board, or refused with the service's
// reason in plain words.
struct BoardPost {
  enum class Status { Waiting, Pending, Verified, Refused };
  std::int64_t post = 0;  // the service's id; 0 while it waits here
  std::int64_t score = 0;
  Status status = Status::Pending;
  std::string reason;  // of a refusal
};

// The first lines of a board, the signed-in player's own line when it is not among them, and the
// player's latest scores on that board, newest first (those still waiting here come first).
struct BoardTop {
  std::vector<BoardEntry> entries;
  std::optional<BoardEntry> own;
  std::vector<BoardPost> recent;
};

struct BoardIdentity {
  std::int64_t player = 0;
  std::string token;
};

namespace boardapi {

// How many of the player's latest posts a board's view asks for.
inline constexpr int kRecentPosts = 5;

struct Request {
  const char* method = "GET";
  std::string path;
  std::string body;     // JSON, empty for a GET
  bool bearer = false;  // sent with the player's token
};

// Throws std::invalid_argument unless `url` is http(s)://HOST[:PORT].
void checkServiceUrl(const std::string& url);

Request signIn(const std::string& name);
// The identity a sign-in's answer gives, if it gives one.
std::optional<BoardIdentity> identityFrom(int status, const std::string& body);

Request rename(std::int64_t player, const std::string& name);

Request top(const std::string& board, int n);
// The lines of a top's answer; nothing when it is not one.
std::optional<std::vector<BoardEntry>> entriesFrom(int status, const std::string& body);

Request ownLine(const std::string& board, std::int64_t player);
// A 404 only means the player has no score on this board yet: nothing.
std::optional<BoardEntry> ownLineFrom(int status, const std::string& body);

Request recentPosts(const std::string& board, std::int64_t player, int n);
std::optional<std::vector<BoardPost>> postsFrom(int status, const std::string& body);

// A score's post, with its game's recording when already packed (zlib and base64). The page packs
// it with its own CompressionStream on the way out, so its client leaves it out here.
Request postScore(const std::string& board, std::int64_t player, std::int64_t score,
                  const std::string& packedRecording = {});

// What became of a post, from its answer's status (0: no answer).
struct PostOutcome {
  bool sent = false;     // received (202: its game to be replayed before the score is on the board)
  bool refused = false;  // for good: sending again would only repeat the refusal
  bool unknownPlayer = false;  // the service no longer knows the player: forget the identity
  bool settled() const { return sent || refused; }
};
PostOutcome postOutcome(int status);

// A refusal that sending again would only repeat; anything else (no answer, 5xx, 429) is retried.
bool refusedForGood(int status);

}  // namespace boardapi
}  // namespace kip
