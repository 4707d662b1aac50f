/*
 * Serves sign-in, score reports, places and leaderboard pages from a store on this machine. After
 * construction the store is reached only from jobs posted to queue_, each returning the answer to
 * deliver later. Jobs carry copies of the name, board and options, because members such as name_
 * can change before a job runs. activate() must come before authenticate() for sign-in to succeed,
 * and reportScore() refuses scores until that sign-in answer has been delivered.
 */
#include "platform/services/LocalGameServices.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/services/LeaderboardStore.h"

namespace kip {

namespace {

// Second 0 gives 1970-01-01 in UTC, but can give the day before in local time. The _r calls fill a
// local struct instead of a shared one, which matters because pages are built in queue jobs.
std::string dateOf(std::int64_t seconds, bool utc) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  const bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
  if (!ok) return "----------";
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

}  // namespace

// Filters byte by byte, so a letter outside ASCII vanishes whole: "Zoë " becomes "Zo". The result
// can be empty, and callers treat that as no name.
std::string PlayerNaming::cleanName(const std::string& name) {
  std::string clean;
  for (const char c : name) {
    // Printable ASCII only: the board's font draws it, and no control character reaches a text.
    if (c >= 0x20 && c < 0x7f) clean += c;
  }
  const auto first = clean.find_first_not_of(' ');
  // Nothing but spaces, or nothing at all; substr() would throw on npos.
  if (first == std::string::npos) return {};
  clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
  // The cut can land just after a space inside the name, so the end is trimmed once more below.
  if (clean.size() > kLongestName) clean.resize(kLongestName);
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

std::string LocalGameServices::systemPlayerName() {
  std::string user;
  // The entry is null when the user id has no account record, and it points to storage the library
  // reuses, so the name is copied at once.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) user = entry->pw_name;
  if (user.empty())
    if (const char* env = std::getenv("USER")) user = env;
  std::string name = cleanName(user);
  if (name.empty() || name == "root") return "Player";
  // The name is not empty here, so the first character exists: "anna" becomes "Anna".
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// The initialisers read options_, not the moved-from parameter, which works because options_ is
// declared first. The name is the saved one, else the default, else one made from the system user;
// a saved name that cleans to nothing counts as not saved.
LocalGameServices::LocalGameServices(LocalGameServicesOptions options)
    : options_(std::move(options)),
      store_(std::make_unique<LeaderboardStore>(LeaderboardStore::open(options_.dataDir))),
      queue_(options_.timing) {
  // The store can be read directly here because no job has been posted yet.
  warning_ = store_->warning();
  std::string fallback = cleanName(options_.defaultName);
  const bool fromSystem = fallback.empty();
  if (fromSystem) fallback = systemPlayerName();
  const std::optional<std::string> saved = store_->savedName();
  const bool chosen = saved && !cleanName(*saved).empty();
  name_ = chosen ? cleanName(*saved) : fallback;
  nameFromSystem_ = !chosen && fromSystem;
}

LocalGameServices::~LocalGameServices() = default;

std::int64_t LocalGameServices::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void LocalGameServices::initialise(const GameServicesConfiguration& configuration) {
  // Again with the splash scene's second run: the same as the first time.
  configuration_ = configuration;
  initialised_ = true;
}

void LocalGameServices::activate() { active_ = true; }

void LocalGameServices::authenticate(AnswerCallback answer) {
  // The local player is always at hand: signing in needs no work, only the promised later answer.
  const bool ok = active_;
  // signedIn_ changes inside the answer, so isAuthenticated() stays false until delivery. ok was
  // taken at the call, so an activate() in between does not turn a refusal into success.
  queue_.answer([this, ok, answer = std::move(answer)] {
    if (ok) signedIn_ = true;
    if (answer) answer(ok);
  });
}

void LocalGameServices::reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) {
  if (!isAuthenticated()) {
    // The refusal goes through the queue too, so the caller gets its answer the same way on both
    // paths.
    queue_.answer([answer = std::move(answer)] {
      if (answer) answer(false);
    });
    return;
  }
  lastBoard_ = board;
  // Name and date are fixed at the report, not when the job gets to the disk.
  ScoreRow row{board, name_, score, now()};
  // Needs mutable: captures are const otherwise, and the moves inside would turn into copies.
  queue_.post([this, row = std::move(row), answer = std::move(answer)]() mutable -> AnswerQueue::Answer {
    // Kept in memory when the disk says no, so the answer is about the disk: the score is not lost.
    const bool saved = store_->add(std::move(row));
    return [saved, answer = std::move(answer)] {
      if (answer) answer(saved);
    };
  });
}

// Only strictly higher scores count, so ties share a place: among 90, 80, 80 and 70, a score of 80
// is second and 60 is fifth.
int LocalGameServices::placeAmong(std::int64_t score, const std::vector<ScoreRow>& bests) {
  int higher = 0;
  for (const ScoreRow& row : bests)
    if (row.score > score) ++higher;
  return higher + 1;
}

void LocalGameServices::placeOf(std::int64_t score, const std::string& board, PlaceAnswer answer) {
  queue_.post([this, score, board, answer = std::move(answer)]() mutable -> AnswerQueue::Answer {
    const std::vector<ScoreRow> bests = store_->bests(board);
    const int place = placeAmong(score, bests);
    const int lines = static_cast<int>(bests.size());
    return [place, lines, answer = std::move(answer)] {
      if (answer) answer(place, lines);
    };
  });
}

void LocalGameServices::showLeaderboard() {
  if (!active_) return;
  const std::optional<std::string> board = lastBoard_;
  const std::string player = name_;
  const int top = options_.topCount;
  const bool utc = options_.utcDates;
  queue_.post([this, board, player, top, utc]() -> AnswerQueue::Answer {
    // With no report in this run the store is asked for its latest board, which is why the choice
    // is made inside the job.
    const std::string shown = board ? *board : store_->latestBoard().value_or("");
    LeaderboardPage page = pageFor(shown, store_->bests(shown), player, top, utc);
    // presenter_ is read at delivery, so one set after the request is still used.
    return [this, page = std::move(page)] {
      if (presenter_) presenter_(page);
    };
  });
}

LeaderboardPage LocalGameServices::pageFor(const std::string& board, const std::vector<ScoreRow>& bests,
                                           const std::string& player, int topCount, bool utcDates) {
  LeaderboardPage page;
  page.board = board;
  // Each score is compared only with the one before it, so the rows must come sorted: 90, 80, 80,
  // 70 get ranks 1, 2, 2, 4.
  int rank = 0;
  for (std::size_t i = 0; i < bests.size(); ++i) {
    // Competition ranking: equal scores share the rank of the first of them.
    if (i == 0 || bests[i].score != bests[i - 1].score) rank = static_cast<int>(i) + 1;
    LeaderboardEntry entry{rank, bests[i].player, bests[i].score, dateOf(bests[i].posted, utcDates),
                           bests[i].player == player};
    // The player's own line goes to ownBelow only when it falls outside the top; inside it, the
    // own mark is enough.
    if (static_cast<int>(i) < topCount) page.top.push_back(std::move(entry));
    else if (entry.own) page.ownBelow = std::move(entry);
  }
  return page;
}

void LocalGameServices::setPlayerName(const std::string& name) {
  const std::string clean = cleanName(name);
  // Chosen now, and kept, even when it is the name made from the system's user name.
  if (clean.empty() || (clean == name_ && !nameFromSystem_)) return;
  nameFromSystem_ = false;
  // Later reports use the new name at once, while scores already posted keep the old one they
  // copied.
  name_ = clean;
  queue_.post([this, clean]() -> AnswerQueue::Answer {
    store_->saveName(clean);
    return nullptr;
  });
}

}  // namespace kip
