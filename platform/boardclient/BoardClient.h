#pragma once
// The game's client of kip-board, the online leaderboard service. Every network call runs on one
// worker thread; its answers wait in a queue until the game calls poll() at its fixed point of the
// frame, and the callbacks run there, on the game's thread, in the order of the requests. No call
// of this class waits for the network (unless asked to, for headless runs: Settings::lockstep).
//
// A posted score is written to a durable outbox (an SQLite file) before anything is sent, and
// leaves it only once the service has acknowledged it or refused it for good (a bad request). When
// the service cannot be reached, the outbox is retried every few seconds, also in later runs of
// the game. The player's id and token are kept in the same file, so a player signed in once stays
// signed in with that service.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/boardclient/BoardApi.h"
#include "platform/boardclient/Outbox.h"

namespace kip {

class BoardClient {
 public:
  using Done = std::function<void(bool success)>;
  // online false: the service could not be reached or refused; the top is then empty.
  using TopDone = std::function<void(bool online, const BoardTop& top)>;

  struct Settings {
    std::string url;                   // "http://HOST:PORT" of kip-board
    std::filesystem::path outboxFile;  // created when missing
    std::chrono::milliseconds retryEvery{3000};
    std::chrono::milliseconds timeout{3000};  // connecting, and waiting for an answer
    // Headless runs: poll() waits for the answers to every request made before it, so that a run
    // gives the same trace however fast the network is. A window never waits.
    bool lockstep = false;
  };

  // Throws std::invalid_argument for a URL that is not http(s)://HOST[:PORT], and
  // std::runtime_error when the outbox file cannot be opened.
  explicit BoardClient(Settings settings);
  // Waits for a request in flight (at most the timeout); scores not yet sent stay in the outbox.
  ~BoardClient();
  BoardClient(const BoardClient&) = delete;
  BoardClient& operator=(const BoardClient&) = delete;

  // Signs in with the identity kept from an earlier sign-in with this service, or asks the
  // service for a new one under this name. done(true) once there is an identity. A kept identity
  // that the service does not yet know by this name is renamed to it first (a rename that failed
  // earlier, or a name chosen while out of reach, is settled here).
  void signIn(std::string name, Done done);
  // Asks the service to show the signed-in player under this name from now on. done(true) once
  // the service shows it; done(false) without an identity, or when the service could not be
  // reached or refused. The next sign-in tries a name again, so the caller only keeps it. A
  // service that no longer knows the player's token signs it out (signedIn() false after the
  // answer).
  void rename(std::string name, Done done);
  // As of the last poll(): the name the service is known to show for this player (empty before
  // a sign-in, or when not known).
  const std::string& nameOnService() const { return nameOnService_; }
  // True from the poll() that delivered a successful sign-in on.
  bool signedIn() const { return player_.has_value(); }
  // The signed-in player's id on the service (0 before).
  std::int64_t playerId() const { return player_.value_or(0); }

  // Without an identity the score is not kept and done(false) comes at the next poll(). Otherwise
  // the worker writes it to the outbox, then sends it; done(true) when the service acknowledged
  // it, or done(false) when the first attempt failed (the score stays in the outbox and is sent
  // later) or the service refused it. A score posted just before the client is destroyed still
  // reaches the outbox. The game's recording (from its start to this score) goes with it and is
  // kept in the outbox beside it until the service has both: the service puts the score on the
  // board once it has replayed the game. done(true) says the service received them.
  void postScore(std::string board, std::int64_t score, Done done, std::string recording = {});

  // The first n of a board, best first, and the player's own line below them; with them the
  // player's latest scores on the board (the service's last few, and those still waiting in the
  // outbox), so that a score the service is still checking or has refused can be shown as such.
  void fetchTop(std::string board, int n, TopDone done);

  // A callback with no work behind it, run by poll() after the answers to every earlier request.
  void answerInOrder(std::function<void()> callback);

  // Runs the answers that have arrived, in the order of the requests. Call once a frame, on the
  // game's thread.
  void poll();

  // As of the last poll(): whether the last call to the service got through, and how many scores
  // wait in the outbox.
  bool online() const { return online_; }
  std::size_t waiting() const { return waiting_; }

 private:
  using Identity = BoardIdentity;
  struct Job {
    enum class Kind { SignIn, Top, Post, Rename, Relay, Stop } kind;
    std::string text;        // the name, or the board
    int count = 0;           // n of a top
    std::int64_t score = 0;  // of a post
    Done done;
    TopDone topDone;
    std::function<void()> relay;
    std::string recording;   // of a post
  };

  void work();
  void runSignIn(const Job& job);
  void runTop(const Job& job);
  void runRename(const Job& job);
  // The service asked to show `name` for the identity: the answer's status, 0 for none. The
  // name it is known by is kept with the identity once it answers yes.
  int sendName(const std::string& name);
  std::int64_t keep(const Job& post);  // the score's new outbox row, 0 when it cannot be kept
  bool flushOutbox();  // false when scores are left to try again later
  void answerWaitingPosts();  // false to every post whose answer is still owed
  void forgetIdentity();
  void answer(std::function<void()> callback);
  void keepShownName(const std::string& name);

  Settings settings_;
  std::unique_ptr<Outbox> outbox_;  // and the identity; the worker's once it runs

  // The game's thread only.
  std::optional<std::int64_t> player_;
  bool online_ = false;
  std::size_t waiting_ = 0;
  std::string nameOnService_;
  std::uint64_t requested_ = 0;  // requests made, each owed one answer

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable answered_;
  std::uint64_t produced_ = 0;  // answers the worker has queued
  std::deque<Job> jobs_;
  std::deque<std::function<void()>> answers_;
  std::atomic<bool> workerOnline_{false};
  std::atomic<std::size_t> waitingRows_{0};  // rows in the outbox

  // The worker only.
  std::map<std::int64_t, Done> postCallbacks_;
  std::optional<Identity> identity_;
  std::string shownName_;  // what the service shows for identity_, empty when not known

  std::thread worker_;
};

}  // namespace kip
