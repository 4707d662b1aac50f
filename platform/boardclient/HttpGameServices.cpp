#include "platform/boardclient/HttpGameServices.h"

#include <utility>

namespace kip {
namespace {

// The player's latest scores the top does not count: those on the board are in the top already.
std::vector<LeaderboardPost> notOnTheBoard(const std::vector<BoardPost>& posts, std::size_t most) {
  std::vector<LeaderboardPost> shown;
  for (const BoardPost& post : posts) {
    if (shown.size() == most) break;
    switch (post.status) {
      case BoardPost::Status::Verified: break;
      case BoardPost::Status::Waiting: shown.push_back({post.score, LeaderboardPost::State::Waiting, {}}); break;
      case BoardPost::Status::Pending: shown.push_back({post.score, LeaderboardPost::State::Checking, {}}); break;
      case BoardPost::Status::Refused:
        shown.push_back({post.score, LeaderboardPost::State::Refused, post.reason});
        break;
    }
  }
  return shown;
}

}  // namespace

HttpGameServices::HttpGameServices(HttpGameServicesOptions options)
    : options_(std::move(options)),
      local_(options_.local),
      client_(std::make_unique<Link>(BoardClient::Settings{
          options_.url, options_.local.dataDir / kOutboxFile, std::chrono::milliseconds(3000),
          std::chrono::milliseconds(3000), options_.local.timing == AnswerTiming::Lockstep})) {}

void HttpGameServices::initialise(const GameServicesConfiguration& configuration) {
  local_.initialise(configuration);
}

void HttpGameServices::activate() {
  local_.activate();
  active_ = true;
}

void HttpGameServices::authenticate(AnswerCallback answer) {
  if (!active_) {
    client_->answerInOrder([answer = std::move(answer)] {
      if (answer) answer(false);
    });
    return;
  }
  local_.authenticate(nullptr);  // the local boards record every score as well
  signInAsked_ = true;
  // Signed in once the local board is, whatever the service says: a player out of its reach
  // still keeps the scores on this machine.
  client_->signIn(serviceName(), [this, answer = std::move(answer)](bool) {
    signedIn_ = true;
    if (answer) answer(true);
  });
}

std::string HttpGameServices::serviceName() const {
  return local_.nameFromSystem() ? std::string("Player") : local_.playerName();
}

void HttpGameServices::setPlayerName(const std::string& name) {
  local_.setPlayerName(name);  // kept for the next runs whatever the service says
  // Before any sign-in, the sign-in itself carries the name. After it, the rename follows the
  // sign-in in the client's queue, so even a sign-in still on its way ends with this name; a
  // rename that fails leaves the name to the next sign-in. The client asks nothing when the
  // service already shows this name.
  if (active_ && signInAsked_) client_->rename(serviceName(), nullptr);
}

void HttpGameServices::reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) {
  if (!isAuthenticated()) {
    client_->answerInOrder([answer = std::move(answer)] {
      if (answer) answer(false);
    });
    return;
  }
  lastBoard_ = board;
  local_.reportScore(score, board, nullptr);
  if (!client_->signedIn()) {
    // The service did not answer the sign-in: the score is on the local board only, and the
    // service is asked again, for the next one.
    client_->signIn(serviceName(), nullptr);
    client_->answerInOrder([answer = std::move(answer)] {
      if (answer) answer(false);
    });
    return;
  }
  // In the outbox before this returns; sent now or when the service answers again.
  client_->postScore(board, score, std::move(answer), recordingSource_ ? recordingSource_() : std::string());
}

void HttpGameServices::showLeaderboard() {
  if (!active_) return;
  const std::string board = lastBoard_.value_or(options_.board);
  const int count = options_.local.topCount;
  client_->fetchTop(board, count, [this, board](bool online, const BoardTop& top) {
    showingLocal_ = !online;
    if (!online) {
      waitingForOffline_ = notOnTheBoard(top.recent, kRecentShown);
      local_.showLeaderboard();  // its page reaches the presenter at a later delivery
      return;
    }
    // The service keeps no dates: the date column stays empty.
    const auto line = [this](const BoardEntry& entry) {
      return LeaderboardEntry{static_cast<int>(entry.rank), entry.name, entry.score, "",
                              entry.player == client_->playerId()};
    };
    LeaderboardPage page;
    page.board = board;
    for (const BoardEntry& entry : top.entries) page.top.push_back(line(entry));
    if (top.own) page.ownBelow = line(*top.own);
    page.recent = notOnTheBoard(top.recent, kRecentShown);
    if (presenter_) presenter_(page);
  });
}

void HttpGameServices::deliverAnswers() {
  client_->poll();
  local_.deliverAnswers();
}

void HttpGameServices::setPresenter(LeaderboardPresenter presenter) {
  presenter_ = presenter;
  // The local provider shows its board only when the service could not be reached.
  local_.setPresenter([this, presenter = std::move(presenter)](const LeaderboardPage& page) {
    if (!presenter) return;
    LeaderboardPage offline = page;
    offline.offline = true;
    offline.recent = std::move(waitingForOffline_);
    waitingForOffline_.clear();
    presenter(offline);
  });
}

}  // namespace kip
