#pragma once
// The verdict on a posted game: its recording replayed headless with this build's rules and data,
// exactly as `kip --replay` plays it, and what the replay ends with compared with what was posted.
// kip-verify (VerifyMain.cpp) runs it in a process of its own, under limits; kip-board starts
// that process for every post.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

struct VerifyClaim {
  std::optional<std::int64_t> score;  // the score posted with it
  std::optional<std::string> player;  // the player who posts it
};

struct Verdict {
  bool verified = false;
  std::string reason;  // why not, in plain words, when not verified
  // What the replay ended with (when it ran).
  std::int64_t score = 0;
  bool gameOver = false;
  std::string version, data, player;
  std::uint64_t frames = 0;
  double seconds = 0;  // of play
  // One line of JSON, for kip-board to read.
  std::string json() const;
};

// The recordings kip-verify reads at most: far above a long game's (README: "Trusted scores").
constexpr std::size_t kMostRecordingBytes = 4 * 1024 * 1024;

// Replays `text` (a recording) with the data in `assets`, keeping what the game writes in
// `workDir` (a fresh folder that only this replay uses).
Verdict verifyRecording(const std::string& text, const VerifyClaim& claim, const std::filesystem::path& assets,
                        const std::filesystem::path& workDir);

// The play time a recording holds, in seconds, from its frame lines, without replaying it; 0 for
// one that does not read. Its limits (time, memory) are set from it before the replay starts.
double recordedSeconds(const std::string& text);

}  // namespace app
