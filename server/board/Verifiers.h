#pragma once
// The verifiers: threads that take posts from the store's job queue, replay each game in a
// kip-verify process of its own (a crash or a hostile recording there cannot take this process
// down) and give the store the verdict. With SQLite they run inside kip-board; with Redis any
// number of kip-board processes in worker mode (--worker) on any machines take jobs from the
// shared stream, and a job a dead worker left is taken over after `stale`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/board/Store.h"

namespace kip::board {

struct VerifierSettings {
  std::filesystem::path program;  // kip-verify
  int threads = 2;                // replays at once in this process
  std::chrono::milliseconds stale{30000};
  std::string name = "kip-board";  // this process's name as a consumer of the job stream
  // Told of every post this pool gave the verdict on (from its threads): a worker logs them.
  std::function<void(const PostRecord& post, bool verified)> finished;
};

// One replay: kip-verify run on the post's recording, for its player and score. The verdict, or
// nothing when kip-verify could not be run or gave no verdict (the post stays pending).
struct VerifierVerdict {
  bool verified = false;
  std::string reason;
};
// The reason a post is refused with when the store cannot read back the recording it kept.
inline constexpr const char* kDamagedRecordingReason = "the server could not read back the recording of this game";
std::optional<VerifierVerdict> runVerifier(const std::filesystem::path& program, const PostRecord& post);

class VerifierPool {
 public:
  VerifierPool(BoardStore& store, VerifierSettings settings);
  ~VerifierPool();  // stops: the replays under way finish first
  VerifierPool(const VerifierPool&) = delete;
  VerifierPool& operator=(const VerifierPool&) = delete;

  // Posts this pool finished (each counted once, whoever else finished it too).
  std::uint64_t finished() const { return finished_; }

 private:
  void work(int index);

  BoardStore& store_;
  VerifierSettings settings_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> finished_{0};
  std::vector<std::thread> threads_;
};

}  // namespace kip::board
