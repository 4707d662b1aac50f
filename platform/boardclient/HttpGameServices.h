#pragma once
// The game-services provider that keeps the boards on the project's leaderboard service,
// kip-board, through BoardClient. The local provider runs beside it: it keeps the player's chosen
// name, and every score goes to the local boards too, so that when the service cannot be reached
// the view shows the local board instead, its page marked offline (showingLocalBoard() tells
// which one is shown). A player who cannot reach the service is still signed in to the local
// board, so no score is lost; the service is asked again at the next score.
//
// The name sent to the service is the one the player chose on the title screen; until then it is
// the options' default name, or "Player", never the system's user name. A name chosen later is
// sent as a rename once signed in; one the service did not take (out of reach) is kept here and
// sent again at the next sign-in, in this run or a later one.
//
// Built only when the game-services interface (platform/services) is in the tree.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/boardclient/BoardClient.h"
#ifdef __EMSCRIPTEN__
#include "platform/boardclient/WebBoardClient.h"
#endif
#include "platform/services/GameServices.h"
#include "platform/services/LocalGameServices.h"

namespace kip {

struct HttpGameServicesOptions {
  std::string url;                  // kip-board, "http://HOST:PORT"
  std::string board;                // the board the view shows before any score is reported
  LocalGameServicesOptions local;   // its dataDir also holds the outbox; its timing sets lockstep
};

class HttpGameServices : public GameServices, public PlayerNaming, public ScorePlacing {
 public:
  static constexpr const char* kOutboxFile = "board-outbox.sqlite";
  // The most of the player's latest scores a page lists beside the top.
  static constexpr std::size_t kRecentShown = 4;

  // Throws std::invalid_argument for a URL it cannot use, std::runtime_error when the outbox
  // cannot be opened.
  explicit HttpGameServices(HttpGameServicesOptions options);

  GameServicesConfiguration defaultConfiguration() const override { return {}; }
  void initialise(const GameServicesConfiguration& configuration) override;
  void activate() override;
  void authenticate(AnswerCallback answer) override;
  bool isAuthenticated() const override { return active_ && signedIn_; }
  void reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) override;
  void showLeaderboard() override;
  void deliverAnswers() override;
  void setPresenter(LeaderboardPresenter presenter) override;

  // Where a reported score's game comes from: the recording of the run so far (app/Recording.h),
  // sent with the score so that the service can replay it. Without one, scores go without.
  void setRecordingSource(std::function<std::string()> source) { recordingSource_ = std::move(source); }

  std::string playerName() const override { return local_.playerName(); }
  void setPlayerName(const std::string& name) override;
  // The place on this machine's board, which every score reaches too.
  void placeOf(std::int64_t score, const std::string& board, PlaceAnswer answer) override {
    local_.placeOf(score, board, std::move(answer));
  }

  // Whether the last view shown was the local board, the service being out of reach.
  bool showingLocalBoard() const { return showingLocal_; }
  // As of the last delivery: whether the service answered last time, and scores waiting for it.
  bool online() const { return client_->online(); }
  std::size_t waitingScores() const { return client_->waiting(); }
  // The signed-in player's id on the service, 0 before a sign-in (as of the last delivery; a
  // player signed in on an earlier run is known from the start).
  std::int64_t playerId() const { return client_->playerId(); }
  // The name the service is given at sign-in.
  std::string serviceName() const;
  // As of the last delivery: the name the service is known to show (empty when not known yet).
  const std::string& nameOnService() const { return client_->nameOnService(); }

 private:
  HttpGameServicesOptions options_;
  LocalGameServices local_;
  // A page has no threads or sockets: its requests go through the page's fetch.
#ifdef __EMSCRIPTEN__
  using Link = WebBoardClient;
#else
  using Link = BoardClient;
#endif
  std::unique_ptr<Link> client_;
  LeaderboardPresenter presenter_;
  std::function<std::string()> recordingSource_;
  std::optional<std::string> lastBoard_;
  // The player's scores still in the outbox when the service could not be reached: they join the
  // local board's page, which comes at a later delivery.
  std::vector<LeaderboardPost> waitingForOffline_;
  bool active_ = false;
  bool signedIn_ = false;  // locally; the service may not have answered
  bool signInAsked_ = false;  // a sign-in is on its way or done: a new name goes as a rename
  bool showingLocal_ = false;
};

}  // namespace kip
