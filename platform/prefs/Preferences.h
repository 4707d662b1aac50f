#pragma once
// Stored preferences: whole numbers by text key (best score, sound on/off, ...), kept in an SQLite
// file so that a write is all-or-nothing and a crash never leaves a half-written best score.
//
// Losing preferences must never stop the game: whatever goes wrong with the file, open() gives a
// working object, says what happened in one line on standard error, and at worst keeps the values
// in memory until the game closes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/engine/Services.h"

namespace kip {

class Preferences final : public PreferenceStore {
 public:
  using WriteObserver = std::function<void(const std::string& key, std::int64_t value)>;

  // The file inside the data folder.
  static constexpr std::string_view kFileName = "prefs.sqlite";

  // $XDG_DATA_HOME/kip, else $HOME/.local/share/kip, else kip-data in the working folder.
  static std::filesystem::path defaultDataDir();

  // How long open() and each write wait for a store that another program (another copy of the
  // game) holds locked, before they say so and carry on without it.
  static constexpr std::chrono::milliseconds kLockWait{2000};

  // Never throws. Creates the folder when missing. A store that cannot be read gives the defaults;
  // a damaged one, or a database that is not a preferences store (tables that are not ours, or
  // ours in another shape), is moved aside as prefs.sqlite.corrupt-N (never overwritten) and a
  // fresh one is started; if nothing can be written, values live in memory for this run. A
  // dangling symbolic link at the store's place is never followed.
  static Preferences open(const std::filesystem::path& dir, std::chrono::milliseconds lockWait = kLockWait);
  // When there is no store yet (no file, and no journal or log of one), there is nothing to read:
  // AtFirstWrite leaves making it to the first setInt (a page's first frame comes sooner without
  // the database's work), with every rule above applied then. A store that is there is opened
  // at once either way.
  enum class Making { AtOnce, AtFirstWrite };
  static Preferences open(const std::filesystem::path& dir, std::chrono::milliseconds lockWait, Making making);

  Preferences(Preferences&&) noexcept;
  Preferences& operator=(Preferences&&) noexcept;
  ~Preferences() override;

  // Served from memory: cheap enough to call every frame.
  std::int64_t getInt(std::string_view key, std::int64_t fallback = 0) const override;
  bool hasKey(std::string_view key) const override;

  // Stores the value at once, in one transaction, synced to disk before returning. A failed write
  // keeps the value in memory and is reported once on standard error.
  void setInt(std::string_view key, std::int64_t value) override;

  // Called after every setInt (also when only memory holds the value); the trace logs these.
  void setWriteObserver(WriteObserver observer);

  // The line reported at open, empty if the store opened cleanly. (A store left to the first
  // write is made by asking, as the answer depends on it.)
  const std::string& warning() const;

  // Whether writes reach the disk (false after a warning that says values stay in memory).
  bool persistent() const;
  // Whether making the store still waits for the first write.
  bool waitingToMake() const { return waitingDir_.has_value(); }

 private:
  struct Store;

  Preferences();
  void load(const std::filesystem::path& dir, std::chrono::milliseconds lockWait);
  // Opens as open() does, its line on standard error (no value is set before: a write makes the
  // store first).
  void openInto(const std::filesystem::path& dir, std::chrono::milliseconds lockWait);
  void makeWaitingStore();
  std::optional<std::filesystem::path> waitingDir_;  // the folder of a store left to the first write
  std::chrono::milliseconds waitingLockWait_{0};

  std::unique_ptr<Store> store_;  // null when values live in memory only
  std::map<std::string, std::int64_t, std::less<>> values_;
  WriteObserver observer_;
  std::string warning_;
  bool writeFailureReported_ = false;
  // Keys whose entries in the file say no number: read as missing, and kept on disk as they are
  // until the game first writes such a key, which happens only once a copy of the file is kept.
  std::set<std::string, std::less<>> unreadKeys_;
  std::set<std::string, std::less<>> memoryOnlyKeys_;  // such keys when no copy could be kept
};

}  // namespace kip
