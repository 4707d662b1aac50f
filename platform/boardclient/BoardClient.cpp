#include "platform/boardclient/BoardClient.h"
#include "platform/boardclient/RecordingPack.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/boardclient/HttpModule.h"
#include "platform/core/LateLibrary.h"

namespace kip {
namespace {

// libkip_http.so, loaded by the first client rather than with the game (HttpModule.h); one per
// process. It is looked for beside the executable, then where the build made it.
struct HttpModule {
  static constexpr const char* kFile = "libkip_http.so";
  KipHttpOpen open = nullptr;
  KipHttpClose close = nullptr;
  KipHttpRequest request = nullptr;
  std::string failure;  // why it could not be loaded; empty once it is

  static const HttpModule& get() {
    static const HttpModule module = [] {
      HttpModule m;
      std::error_code ec;
      const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
      static LateLibrary http({ec ? std::filesystem::path(kFile) : exe.parent_path() / kFile, KIP_HTTP_MODULE});
      http.find(m.open, KIP_HTTP_OPEN);
      http.find(m.close, KIP_HTTP_CLOSE);
      http.find(m.request, KIP_HTTP_REQUEST);
      m.failure = http.failure();
      return m;
    }();
    return module;
  }
};

struct Answer {
  int status = 0;
  std::string body;
};

// One client of the service's URL for a run of requests (sharing a connection with `keepAlive`).
// A request that got no answer gives nothing.
class HttpLink {
 public:
  HttpLink(const std::string& url, std::chrono::milliseconds timeout, bool keepAlive)
      : module_(HttpModule::get()), client_(module_.open(url.c_str(), static_cast<long>(timeout.count()), keepAlive)) {}
  ~HttpLink() {
    if (client_) module_.close(client_);
  }
  HttpLink(const HttpLink&) = delete;
  HttpLink& operator=(const HttpLink&) = delete;

  // The request as the service's API has it; the token goes with it when it asks for one.
  std::optional<Answer> send(const boardapi::Request& request, const BoardIdentity* identity) {
    const char* bearer = request.bearer && identity ? identity->token.c_str() : nullptr;
    if (std::string(request.method) == "GET") return send(request.path, bearer, nullptr);
    return send(request.path, bearer, &request.body);
  }

 private:
  std::optional<Answer> send(const std::string& path, const char* bearer, const std::string* body) {
    if (!client_) return std::nullopt;
    Answer answer;
    answer.status = module_.request(
        client_, path.c_str(), bearer, body ? body->data() : nullptr, body ? body->size() : 0, "application/json",
        [](void* into, const char* data, std::size_t size) { static_cast<std::string*>(into)->append(data, size); },
        &answer.body);
    if (answer.status == 0) return std::nullopt;
    return answer;
  }

  const HttpModule& module_;
  KipHttpClient* client_;
};

}  // namespace

BoardClient::BoardClient(Settings settings) : settings_(std::move(settings)) {
  boardapi::checkServiceUrl(settings_.url);
  // Opened here, at start-up, so that a file we cannot use is reported to the caller; from now
  // on only the worker touches it, and no frame waits for the disk.
  if (const std::string& failure = HttpModule::get().failure; !failure.empty()) throw std::runtime_error(failure);
  outbox_ = std::make_unique<Outbox>(settings_.outboxFile, settings_.url, Outbox::Disk::Local);
  waiting_ = outbox_->count();
  waitingRows_ = waiting_;
  worker_ = std::thread([this] { work(); });
}

BoardClient::~BoardClient() {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_front(Job{Job::Kind::Stop, {}, 0, 0, {}, {}, {}, {}});
  }
  wake_.notify_all();
  worker_.join();
}

void BoardClient::signIn(std::string name, Done done) {
  ++requested_;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{Job::Kind::SignIn, std::move(name), 0, 0, std::move(done), {}, {}, {}});
  }
  wake_.notify_all();
}

void BoardClient::rename(std::string name, Done done) {
  ++requested_;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{Job::Kind::Rename, std::move(name), 0, 0, std::move(done), {}, {}, {}});
  }
  wake_.notify_all();
}

void BoardClient::postScore(std::string board, std::int64_t score, Done done, std::string recording) {
  if (!player_) {
    answerInOrder([done = std::move(done)] {
      if (done) done(false);
    });
    return;
  }
  ++requested_;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{Job::Kind::Post, std::move(board), 0, score, std::move(done), {}, {}, std::move(recording)});
  }
  wake_.notify_all();
}

std::int64_t BoardClient::keep(const Job& post) {
  if (!identity_) return 0;  // forgotten since the sign-in: nobody to post for
  try {
    const std::int64_t row = outbox_->add(identity_->player, post.text, post.score, post.recording);
    ++waitingRows_;
    return row;
  } catch (const std::runtime_error&) {
    return 0;  // the disk refused: the score is not kept, and the answer says so
  }
}

void BoardClient::answerInOrder(std::function<void()> callback) {
  ++requested_;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{Job::Kind::Relay, {}, 0, 0, {}, {}, std::move(callback), {}});
  }
  wake_.notify_all();
}

void BoardClient::fetchTop(std::string board, int n, TopDone done) {
  ++requested_;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{Job::Kind::Top, std::move(board), n, 0, {}, std::move(done), {}, {}});
  }
  wake_.notify_all();
}

void BoardClient::poll() {
  std::deque<std::function<void()>> ready;
  {
    std::unique_lock lock(mutex_);
    if (settings_.lockstep) answered_.wait(lock, [this] { return produced_ >= requested_; });
    ready.swap(answers_);
    online_ = workerOnline_;
    waiting_ = waitingRows_;
  }
  for (auto& callback : ready) callback();
}

void BoardClient::answer(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(callback));
    ++produced_;
  }
  answered_.notify_all();
}

// What the service is known to show for the player, kept beside the identity. A name that cannot
// be written stays known for this run; the next run then only asks once more.
void BoardClient::keepShownName(const std::string& name) {
  shownName_ = name;
  outbox_->keepShownName(identity_->player, name);
}

void BoardClient::forgetIdentity() {
  identity_.reset();
  shownName_.clear();
  outbox_->forgetIdentity();  // still forgotten for this run when the file refuses
}

void BoardClient::work() {
  try {
    identity_ = outbox_->identity();
    shownName_ = identity_ ? outbox_->shownName(identity_->player) : std::string();
  } catch (const std::runtime_error&) {
    identity_.reset();
    shownName_.clear();
  }
  // Scores left by an earlier run go out as soon as the client starts.
  bool drained = waitingRows_ == 0 || flushOutbox();
  for (;;) {
    std::deque<Job> jobs;
    {
      std::unique_lock lock(mutex_);
      // With scores waiting for a service that did not answer, wake up to retry.
      const bool retry = !drained && waitingRows_ > 0;
      if (jobs_.empty()) {
        if (retry) wake_.wait_for(lock, settings_.retryEvery, [this] { return !jobs_.empty(); });
        else wake_.wait(lock, [this] { return !jobs_.empty(); });
      }
      jobs.swap(jobs_);
    }
    bool triedPost = false;
    for (auto job = jobs.begin(); job != jobs.end(); ++job) {
      switch (job->kind) {
        case Job::Kind::Stop: {
          // The game is closing: no more network, but every score it posted goes to the outbox,
          // to be sent by the next run.
          std::deque<Job> later;
          {
            std::lock_guard lock(mutex_);
            later.swap(jobs_);
          }
          for (auto rest = std::next(job); rest != jobs.end(); ++rest) {
            if (rest->kind == Job::Kind::Post) keep(*rest);
          }
          for (const Job& rest : later) {
            if (rest.kind == Job::Kind::Post) keep(rest);
          }
          return;
        }
        case Job::Kind::SignIn: runSignIn(*job); break;
        case Job::Kind::Top: runTop(*job); break;
        case Job::Kind::Rename: runRename(*job); break;
        case Job::Kind::Relay: answer(std::move(job->relay)); break;
        case Job::Kind::Post: {
          const std::int64_t row = keep(*job);
          if (row == 0) {
            answer([done = std::move(job->done)] {
              if (done) done(false);
            });
            break;
          }
          postCallbacks_[row] = std::move(job->done);
          // Sent at its turn, so that its answer keeps its place among the others. Once a try
          // has failed in this round, the posts after it only learn that they wait.
          if (!triedPost || drained) drained = flushOutbox();
          else answerWaitingPosts();
          triedPost = true;
          break;
        }
      }
    }
    if (!triedPost && waitingRows_ > 0) drained = flushOutbox();
  }
}

void BoardClient::answerWaitingPosts() {
  for (auto& [row, done] : postCallbacks_) {
    answer([done = std::move(done)] {
      if (done) done(false);
    });
  }
  postCallbacks_.clear();
}

void BoardClient::runSignIn(const Job& job) {
  bool ok = identity_.has_value();
  // A kept identity shown under another name (chosen while the service was out of reach, or
  // before it could rename) gets this one now. A service that no longer knows the player gets a
  // new sign-in instead; any other failure keeps the identity, and the next sign-in tries again.
  if (ok && shownName_ != job.text && sendName(job.text) == 403) {
    forgetIdentity();
    ok = false;
  }
  if (!ok) {
    HttpLink client(settings_.url, settings_.timeout, false);
    const auto result = client.send(boardapi::signIn(job.text), nullptr);
    workerOnline_ = static_cast<bool>(result);
    if (const auto fresh = result ? boardapi::identityFrom(result->status, result->body) : std::nullopt) {
      try {
        outbox_->keepIdentity(*fresh);
        identity_ = fresh;
        ok = true;
        keepShownName(job.text);
      } catch (const std::runtime_error&) {
        ok = false;  // an identity we cannot keep would strand every score posted under it
      }
    }
  }
  const std::optional<std::int64_t> player =
      ok ? std::optional<std::int64_t>(identity_->player) : std::nullopt;
  answer([this, player, shown = shownName_, done = job.done] {
    if (player) player_ = player;
    nameOnService_ = shown;
    if (done) done(player.has_value());
  });
}

int BoardClient::sendName(const std::string& name) {
  HttpLink client(settings_.url, settings_.timeout, false);
  const auto result = client.send(boardapi::rename(identity_->player, name), &*identity_);
  workerOnline_ = static_cast<bool>(result);
  if (!result) return 0;
  if (result->status == 200) keepShownName(name);
  return result->status;
}

void BoardClient::runRename(const Job& job) {
  bool ok = false;
  if (identity_) {
    if (shownName_ == job.text) {
      ok = true;  // already shown under it: nothing to ask
    } else {
      const int status = sendName(job.text);
      ok = status == 200;
      // The service no longer knows this player: signed out, so that the next sign-in asks for a
      // new identity, under the name the caller keeps.
      if (status == 403) forgetIdentity();
    }
  }
  answer([this, ok, signedOut = !identity_, shown = shownName_, done = job.done] {
    if (signedOut) player_.reset();
    nameOnService_ = shown;
    if (done) done(ok);
  });
}

void BoardClient::runTop(const Job& job) {
  HttpLink client(settings_.url, settings_.timeout, true);
  const auto result = client.send(boardapi::top(job.text, job.count), nullptr);
  workerOnline_ = static_cast<bool>(result);
  BoardTop top;
  const auto entries = result ? boardapi::entriesFrom(result->status, result->body) : std::nullopt;
  const bool ok = entries.has_value();
  if (ok) top.entries = *entries;
  const bool listed = identity_ && std::any_of(top.entries.begin(), top.entries.end(), [&](const BoardEntry& e) {
                        return e.player == identity_->player;
                      });
  if (ok && identity_ && !listed) {
    const auto own = client.send(boardapi::ownLine(job.text, identity_->player), nullptr);
    if (own) top.own = boardapi::ownLineFrom(own->status, own->body);
  }
  // The scores still here are the player's latest, also when the service is out of reach.
  if (identity_) top.recent = outbox_->waitingPosts(job.text, identity_->player);
  if (ok && identity_) {
    const auto posts = client.send(boardapi::recentPosts(job.text, identity_->player, boardapi::kRecentPosts), nullptr);
    if (const auto said = posts ? boardapi::postsFrom(posts->status, posts->body) : std::nullopt)
      top.recent.insert(top.recent.end(), said->begin(), said->end());
  }
  answer([ok, top = std::move(top), done = job.topDone] {
    if (done) done(ok, top);
  });
}

bool BoardClient::flushOutbox() {
  std::vector<Outbox::Batch> batches;
  try {
    batches = outbox_->batches();
  } catch (const std::runtime_error&) {
    answerWaitingPosts();
    return false;
  }
  HttpLink client(settings_.url, settings_.timeout, true);
  for (const Outbox::Batch& batch : batches) {
    boardapi::PostOutcome outcome;
    if (!identity_ || identity_->player != batch.player) {
      outcome.refused = true;  // no token for this player: it can never be sent
    } else {
      const auto result = client.send(
          boardapi::postScore(batch.board, batch.player, batch.best,
                              batch.recording.empty() ? std::string() : packRecording(batch.recording)),
          &*identity_);
      workerOnline_ = static_cast<bool>(result);
      outcome = boardapi::postOutcome(result ? result->status : 0);
      if (outcome.unknownPlayer) forgetIdentity();
    }
    if (!outcome.settled()) {
      // Busy or unreachable: everything waits for the next try, and the posts whose answers are
      // owed learn that their score is waiting.
      answerWaitingPosts();
      return false;
    }
    for (const std::int64_t row : batch.rows) {
      try {
        outbox_->remove(row);
        --waitingRows_;
      } catch (const std::runtime_error&) {
        // Kept: it is sent again later, and a repeated best score changes nothing on the board.
      }
      if (auto callback = postCallbacks_.extract(row)) {
        answer([ok = outcome.sent, done = std::move(callback.mapped())] {
          if (done) done(ok);
        });
      }
    }
  }
  return true;
}

}  // namespace kip
