#pragma once
// The board clients' durable outbox, one SQLite file: the player's identity with a service, the
// name the service is known to show for it, and the scores not yet acknowledged, each with its
// game's recording. Both clients (the desktop's, the page's) keep the same file, so a data folder
// means the same to both, and both follow the same rule for what goes out on a retry (batches()).
//
// Every query is about one service, the URL given at the start. Operations throw
// std::runtime_error when the file refuses; the clients decide what that means for the player.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/boardclient/BoardApi.h"

struct sqlite3;

namespace kip {

class Outbox {
 public:
  enum class Disk {
    // A file of the player's on this machine: readable by the player only, written through.
    Local,
    // A file in the page's storage, which the page itself writes to the browser's store.
    Page,
  };

  // What goes out in one request: the service keeps each player's best score per board, so of the
  // plain scores waiting for one board only the highest needs sending (one request, one use of
  // the player's allowance, settles them all); a score with its game goes alone, with it.
  struct Batch {
    std::int64_t player = 0;
    std::string board;
    std::int64_t best = 0;
    std::vector<std::int64_t> rows;
    std::string recording;
  };

  // Throws std::runtime_error naming the file when it cannot be opened or used. `written` runs
  // after every change (the page saves its storage there).
  Outbox(const std::filesystem::path& file, std::string url, Disk disk, std::function<void()> written = {});
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  std::optional<BoardIdentity> identity();
  void keepIdentity(const BoardIdentity& identity);
  // Forgets the identity and the name shown for it; still forgotten by the caller when the file
  // refuses.
  void forgetIdentity() noexcept;

  // The name the service is known to show for the player, empty when not known.
  std::string shownName(std::int64_t player);
  // False when it could not be written (it is then known for this run only).
  bool keepShownName(std::int64_t player, const std::string& name) noexcept;

  // The new score's row.
  std::int64_t add(std::int64_t player, const std::string& board, std::int64_t score, const std::string& recording);
  void remove(std::int64_t row);
  std::size_t count();
  // The scores waiting, oldest first, grouped as they go out.
  std::vector<Batch> batches();
  // The player's scores for `board` that wait here, as they will go out, newest first; none when
  // the file cannot be read now.
  std::vector<BoardPost> waitingPosts(const std::string& board, std::int64_t player) noexcept;

 private:
  void written();

  sqlite3* db_ = nullptr;
  std::string url_;
  std::function<void()> written_;
};

}  // namespace kip
