#pragma once
// The web page's client of kip-board: the same requests, identity and outbox as BoardClient's,
// without a thread (a page has none to spare): each request goes out through the page's fetch,
// one at a time, and its answer is taken up at poll(), the same fixed point of the frame where
// the desktop client hands out its answers. The outbox is the same one (Outbox.h), its SQLite
// file in the data folder the page keeps in IndexedDB (platform/web/pre.js), and the requests
// and answers are the same (BoardApi.h): only the sending differs.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/boardclient/BoardApi.h"
#include "platform/boardclient/BoardClient.h"
#include "platform/boardclient/Outbox.h"

namespace kip {

class WebBoardClient {
 public:
  using Done = BoardClient::Done;
  using TopDone = BoardClient::TopDone;
  using Settings = BoardClient::Settings;

  explicit WebBoardClient(Settings settings);
  ~WebBoardClient();
  WebBoardClient(const WebBoardClient&) = delete;
  WebBoardClient& operator=(const WebBoardClient&) = delete;

  void signIn(std::string name, Done done);
  void rename(std::string name, Done done);
  const std::string& nameOnService() const { return shownName_; }
  bool signedIn() const { return identity_.has_value(); }
  std::int64_t playerId() const { return identity_ ? identity_->player : 0; }
  void postScore(std::string board, std::int64_t score, Done done, std::string recording = {});
  void fetchTop(std::string board, int n, TopDone done);
  void answerInOrder(std::function<void()> callback);
  void poll();
  bool online() const { return online_; }
  std::size_t waiting() const;

 private:
  using Identity = BoardIdentity;
  struct Answer {
    int status = 0;  // 0: no answer
    std::string body;
  };
  using Then = std::function<void(const Answer&)>;
  // A job runs its requests one after another; `finish` lets the next job start.
  using Job = std::function<void()>;

  void enqueue(Job job);
  void finish();
  void send(const boardapi::Request& request, const std::string& recording, Then then);
  void startSignIn(const std::string& name, Done done);
  void sendName(const std::string& name, std::function<void(int)> then);
  void flush(std::function<void(bool)> then);  // true when the outbox went out
  void forgetIdentity();
  void keepShownName(const std::string& name);

  Settings settings_;
  std::unique_ptr<Outbox> outbox_;
  std::optional<Identity> identity_;
  std::string shownName_;
  bool online_ = false;
  bool busy_ = false;  // a job's request is out
  std::deque<Job> jobs_;
  std::deque<std::function<void()>> answers_;  // handed out at the end of this poll
  std::uint32_t nextRequest_ = 1;
  std::uint32_t waitingFor_ = 0;
  Then then_;
  double retryAt_ = 0;  // when a waiting outbox is tried again (ms, the page's clock)
  std::deque<Done> postsOwed_;  // posts whose score is in the outbox, answered when it goes or fails
};

}  // namespace kip
