#pragma once
// The local leaderboards: one row per posted score (board, player, score, date) in an SQLite file
// beside the preferences, and the local player's chosen name.
//
// The same promises as the preferences: open() never throws and always gives a working store; a
// damaged file is moved aside as leaderboards.sqlite.corrupt-N (never overwritten) and a fresh one
// started; if nothing can be written, scores live in memory for this run. A score that could not
// be written (the file locked by another copy of the game, a full disk) is kept and written with
// the next score that gets through, or when the store closes.
//
// Not thread-safe: the local provider uses it from its worker thread only (after opening).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

struct ScoreRow {
  std::string board;
  std::string player;
  std::int64_t score = 0;
  std::int64_t posted = 0;  // seconds since 1970-01-01 UTC
};

class LeaderboardStore {
 public:
  static constexpr std::string_view kFileName = "leaderboards.sqlite";

  // How long open() and each write wait for another copy of the game that holds the file.
  static constexpr std::chrono::milliseconds kLockWait{2000};

  // Creates the folder when missing. Says what went wrong in one line on standard error. A file
  // that is not a leaderboard store (tables that are not ours, or ours in another shape) is moved
  // aside like a damaged one, never written into; a dangling symbolic link at the file's place is
  // never followed; a file locked by another program past `lockWait` leaves scores in memory.
  static LeaderboardStore open(const std::filesystem::path& dir, std::chrono::milliseconds lockWait = kLockWait);

  LeaderboardStore(LeaderboardStore&&) noexcept;
  LeaderboardStore& operator=(LeaderboardStore&&) noexcept;
  // Writes what is still unsaved, if the file lets it.
  ~LeaderboardStore();

  // Adds a score. True once it (and every score kept from before) is on disk; false when it is
  // kept in memory for now.
  bool add(ScoreRow row);
  // Every player's best score on `board`, best first; equal scores by date, the earlier first.
  std::vector<ScoreRow> bests(const std::string& board) const;
  // The board of the most recent score, if any.
  std::optional<std::string> latestBoard() const;

  std::optional<std::string> savedName() const { return name_; }
  // True once the name is on disk.
  bool saveName(const std::string& name);

  // The line reported at open, empty if the store opened cleanly.
  const std::string& warning() const { return warning_; }
  // Whether writes reach the disk at all (false when scores live in memory for this run).
  bool persistent() const;
  // Scores kept in memory that are not on disk yet.
  std::size_t unsaved() const { return unsaved_.size(); }

 private:
  struct File;
  LeaderboardStore();
  void load(const std::filesystem::path& dir, std::chrono::milliseconds lockWait);
  bool flush();
  void reportWriteFailure(const std::string& what, const std::string& reason);

  std::unique_ptr<File> file_;  // null when scores live in memory only
  std::vector<ScoreRow> unsaved_;
  std::optional<std::string> name_;
  std::string warning_;
  bool writeFailureReported_ = false;
};

}  // namespace kip
