#include "platform/boardclient/WebBoardClient.h"

#include <emscripten.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// EM_ASM's JavaScript names its arguments $0, $1, ...: no identifiers of ours.
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

namespace kip {
namespace {

// Written to the browser's storage now rather than at the next leaving, so that a score kept
// here survives a page closed before then.
void keepStored() {
  EM_ASM({ if (Module.kipSave) Module.kipSave(); });
}

}  // namespace

WebBoardClient::WebBoardClient(Settings settings) : settings_(std::move(settings)) {
  boardapi::checkServiceUrl(settings_.url);
  outbox_ = std::make_unique<Outbox>(settings_.outboxFile, settings_.url, Outbox::Disk::Page, keepStored);
  try {
    identity_ = outbox_->identity();
    if (identity_) shownName_ = outbox_->shownName(identity_->player);
  } catch (const std::runtime_error&) {
    identity_.reset();
  }
  // Scores left by an earlier visit go out as soon as the page starts.
  if (waiting() > 0) enqueue([this] { flush([this](bool) { finish(); }); });
}

WebBoardClient::~WebBoardClient() = default;

std::size_t WebBoardClient::waiting() const {
  try {
    return outbox_->count();
  } catch (const std::runtime_error&) {
    return 0;
  }
}

void WebBoardClient::enqueue(Job job) {
  jobs_.push_back(std::move(job));
  if (!busy_) finish();
}

// The next job, if no request is out.
void WebBoardClient::finish() {
  busy_ = false;
  while (!busy_ && !jobs_.empty()) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    job();  // a job without requests calls finish() itself, and the loop goes on here
  }
}

void WebBoardClient::send(const boardapi::Request& request, const std::string& recording, Then then) {
  waitingFor_ = nextRequest_++;
  then_ = std::move(then);
  const std::string token = request.bearer && identity_ ? identity_->token : std::string();
  EM_ASM({ Module.kipBoardFetch($0, UTF8ToString($1), UTF8ToString($2), UTF8ToString($3), UTF8ToString($4),
                                UTF8ToString($5), $6); },
         waitingFor_, (settings_.url + request.path).c_str(), request.method, token.c_str(), request.body.c_str(),
         recording.c_str(),
         static_cast<int>(settings_.timeout.count()));
}

void WebBoardClient::poll() {
  for (;;) {
    const int id = EM_ASM_INT({
      var a = Module.kipBoardAnswers;
      if (!a || !a.length) return 0;
      Module.kipBoardTaken = a.shift();
      return Module.kipBoardTaken.id;
    });
    if (id == 0) break;
    Answer answer;
    answer.status = EM_ASM_INT({ return Module.kipBoardTaken.status; });
    char* body = reinterpret_cast<char*>(static_cast<std::uintptr_t>(EM_ASM_INT({
      var text = Module.kipBoardTaken.body || "";
      var size = lengthBytesUTF8(text) + 1;
      var at = _malloc(size);
      stringToUTF8(text, at, size);
      return at;
    })));
    if (body) {
      answer.body = body;
      std::free(body);
    }
    if (static_cast<std::uint32_t>(id) != waitingFor_ || !then_) continue;
    online_ = answer.status != 0;
    Then then = std::move(then_);
    then_ = nullptr;
    waitingFor_ = 0;
    then(answer);
  }
  // Scores waiting for a service that did not answer are tried again now and then (and the
  // outbox is looked at no more often than that).
  if (!busy_ && jobs_.empty() && emscripten_get_now() >= retryAt_) {
    retryAt_ = emscripten_get_now() + static_cast<double>(settings_.retryEvery.count());
    if (waiting() > 0) enqueue([this] { flush([this](bool) { finish(); }); });
  }
  std::deque<std::function<void()>> ready;
  ready.swap(answers_);
  for (auto& callback : ready) callback();
}

void WebBoardClient::answerInOrder(std::function<void()> callback) {
  enqueue([this, callback = std::move(callback)] {
    answers_.push_back(callback);
    finish();
  });
}

void WebBoardClient::forgetIdentity() {
  identity_.reset();
  shownName_.clear();
  outbox_->forgetIdentity();
}

void WebBoardClient::keepShownName(const std::string& name) {
  shownName_ = name;
  outbox_->keepShownName(identity_->player, name);
}

void WebBoardClient::sendName(const std::string& name, std::function<void(int)> then) {
  send(boardapi::rename(identity_->player, name), {}, [this, name, then = std::move(then)](const Answer& answer) {
         if (answer.status == 200) keepShownName(name);
         then(answer.status);
       });
}

void WebBoardClient::signIn(std::string name, Done done) {
  enqueue([this, name = std::move(name), done = std::move(done)] { startSignIn(name, done); });
}

void WebBoardClient::startSignIn(const std::string& name, Done done) {
  const auto reply = [this, done](bool ok) {
    answers_.push_back([done, ok] {
      if (done) done(ok);
    });
    finish();
  };
  const auto fresh = [this, name, reply] {
    send(boardapi::signIn(name), {}, [this, name, reply](const Answer& answer) {
      bool ok = false;
      if (const auto identity = boardapi::identityFrom(answer.status, answer.body)) {
        try {
          outbox_->keepIdentity(*identity);
          identity_ = identity;
          keepShownName(name);
          ok = true;
        } catch (const std::runtime_error&) {
          // An identity we cannot keep would strand every score posted under it.
        }
      }
      reply(ok);
    });
  };
  if (!identity_) return fresh();
  if (shownName_ == name) return reply(true);
  // A kept identity under another name gets this one; a service that no longer knows the player
  // gets a new sign-in.
  sendName(name, [this, fresh, reply](int status) {
    if (status == 403) {
      forgetIdentity();
      fresh();
    } else {
      reply(true);
    }
  });
}

void WebBoardClient::rename(std::string name, Done done) {
  enqueue([this, name = std::move(name), done = std::move(done)] {
    const auto reply = [this, done](bool ok) {
      answers_.push_back([done, ok] {
        if (done) done(ok);
      });
      finish();
    };
    if (!identity_) return reply(false);
    if (shownName_ == name) return reply(true);
    sendName(name, [this, reply](int status) {
      if (status == 403) forgetIdentity();
      reply(status == 200);
    });
  });
}

void WebBoardClient::postScore(std::string board, std::int64_t score, Done done, std::string recording) {
  enqueue([this, board = std::move(board), score, done = std::move(done), recording = std::move(recording)] {
    bool kept = false;
    if (identity_) {
      try {
        outbox_->add(identity_->player, board, score, recording);
        kept = true;
      } catch (const std::runtime_error&) {
      }
    }
    if (!kept) {
      answers_.push_back([done] {
        if (done) done(false);
      });
      return finish();
    }
    postsOwed_.push_back(done);
    flush([this](bool) { finish(); });
  });
}

// The outbox's scores, oldest first, each batch as the desktop sends it (Outbox::batches); every
// post still owed its answer learns whether its score went (true) or waits (false).
void WebBoardClient::flush(std::function<void(bool)> then) {
  const auto settle = [this, then](bool sent) {
    if (!sent) retryAt_ = emscripten_get_now() + static_cast<double>(settings_.retryEvery.count());
    for (Done& done : postsOwed_) {
      answers_.push_back([done, sent] {
        if (done) done(sent);
      });
    }
    postsOwed_.clear();
    then(sent);
  };
  std::vector<Outbox::Batch> batches;
  try {
    batches = outbox_->batches();
  } catch (const std::runtime_error&) {
    return settle(false);
  }
  if (batches.empty()) return settle(true);
  auto batch = std::make_shared<Outbox::Batch>(std::move(batches.front()));
  const auto drop = [this, batch] {
    for (const std::int64_t row : batch->rows) {
      try {
        outbox_->remove(row);
      } catch (const std::runtime_error&) {
        // Kept: sent again later, and a repeated score changes nothing on the board.
      }
    }
  };
  if (!identity_ || identity_->player != batch->player) {
    drop();  // no token for this player: it can never be sent
    return flush(then);
  }
  send(boardapi::postScore(batch->board, batch->player, batch->best), batch->recording,
       [this, then, settle, drop](const Answer& answer) {
         const boardapi::PostOutcome outcome = boardapi::postOutcome(answer.status);
         if (outcome.unknownPlayer) forgetIdentity();
         if (outcome.settled()) {
           drop();
           return flush(then);
         }
         settle(false);
       });
}

void WebBoardClient::fetchTop(std::string board, int n, TopDone done) {
  enqueue([this, board = std::move(board), n, done = std::move(done)] {
    send(boardapi::top(board, n), {}, [this, board, done](const Answer& answer) {
      auto top = std::make_shared<BoardTop>();
      const auto entries = boardapi::entriesFrom(answer.status, answer.body);
      const bool ok = entries.has_value();
      if (ok) top->entries = *entries;
      const auto reply = [this, done, ok, top] {
        answers_.push_back([done, ok, top] {
          if (done) done(ok, *top);
        });
        finish();
      };
      // The scores still here are the player's latest, also when the service is out of reach.
      if (identity_) top->recent = outbox_->waitingPosts(board, identity_->player);
      if (!ok || !identity_) return reply();
      // Then what the service says of the player's last few.
      const auto recent = [this, board, top, reply] {
        send(boardapi::recentPosts(board, identity_->player, boardapi::kRecentPosts), {},
             [top, reply](const Answer& posts) {
               if (const auto said = boardapi::postsFrom(posts.status, posts.body))
                 top->recent.insert(top->recent.end(), said->begin(), said->end());
               reply();
             });
      };
      bool listed = false;
      for (const BoardEntry& e : top->entries) listed = listed || e.player == identity_->player;
      if (listed) return recent();
      // One job at a time: the identity stays as it is until this one has finished.
      send(boardapi::ownLine(board, identity_->player), {}, [top, recent](const Answer& own) {
        top->own = boardapi::ownLineFrom(own.status, own.body);
        recent();
      });
    });
  });
}

}  // namespace kip
