#include "platform/boardclient/BoardClient.h"
#include "platform/boardclient/RecordingPack.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/boardclient/HttpModule.h"
#include "platform/core/LateLibrary.h"

namespace kip {
namespace {

using nlohmann::json;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS identity (url TEXT PRIMARY KEY, player INTEGER NOT NULL, token TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS shown_name (url TEXT PRIMARY KEY, player INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL, player INTEGER NOT NULL, board TEXT NOT NULL, score INTEGER NOT NULL
);
)sql";

void check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw std::runtime_error(std::string("outbox ") + what + ": " + sqlite3_errmsg(db));
}

sqlite3* openOutbox(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    throw std::runtime_error("cannot open the score outbox '" + file.string() + "': " + reason);
  }
  sqlite3_busy_timeout(db, 5000);
  // The outbox holds the player's token: readable by the player only.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema}) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::string reason = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      throw std::runtime_error("cannot use the score outbox '" + file.string() + "': " + reason);
    }
  }
  // An outbox from before recordings came with scores gets their column; its scores go without.
  if (sqlite3_exec(db, "SELECT recording FROM outbox LIMIT 0", nullptr, nullptr, nullptr) != SQLITE_OK &&
      sqlite3_exec(db, "ALTER TABLE outbox ADD COLUMN recording BLOB", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string reason = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throw std::runtime_error("cannot use the score outbox '" + file.string() + "': " + reason);
  }
  return db;
}

struct Statement {
  Statement(sqlite3* db, const char* sql) : db_(db) {
    check(db, sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), "prepare");
  }
  ~Statement() { sqlite3_finalize(raw); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(raw, index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    sqlite3_bind_text(raw, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool step() {
    const int code = sqlite3_step(raw);
    check(db_, code, "step");
    return code == SQLITE_ROW;
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(raw, column); }
  std::string text(int column) {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    return chars ? chars : "";
  }
  sqlite3* db_;
  sqlite3_stmt* raw = nullptr;
};

std::size_t countWaiting(sqlite3* db, const std::string& url) {
  Statement count(db, "SELECT COUNT(*) FROM outbox WHERE url = ?1");
  count.bind(1, url).step();
  return static_cast<std::size_t>(count.integer(0));
}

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

  std::optional<Answer> get(const std::string& path) { return send(path, nullptr, nullptr); }
  std::optional<Answer> post(const std::string& path, const std::string& body, const char* bearer = nullptr) {
    return send(path, bearer, &body);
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

// What the service is known to show for the player, kept beside the identity. A name that cannot
// be written stays known for this run; the next run then only asks once more.
void keepShownName(sqlite3* db, const std::string& url, std::int64_t player, const std::string& name,
                   std::string& shown) {
  shown = name;
  try {
    Statement store(db, "INSERT OR REPLACE INTO shown_name (url, player, name) VALUES (?1, ?2, ?3)");
    store.bind(1, url).bind(2, player).bind(3, name).step();
  } catch (const std::runtime_error&) {
  }
}

// A refusal that sending again would only repeat; anything else (no answer, 5xx, 429) is retried.
bool refusedForGood(int status) { return status >= 400 && status < 500 && status != 429 && status != 408; }

}  // namespace

BoardClient::BoardClient(Settings settings) : settings_(std::move(settings)) {
  const std::string& url = settings_.url;
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const auto host = http ? url.substr(url.find("//") + 2) : std::string();
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
    throw std::invalid_argument("board URL '" + url + "': expected http://HOST:PORT");
  // Opened here, at start-up, so that a file we cannot use is reported to the caller; from now
  // on only the worker touches it, and no frame waits for the disk.
  if (const std::string& failure = HttpModule::get().failure; !failure.empty()) throw std::runtime_error(failure);
  workerDb_ = openOutbox(settings_.outboxFile);
  try {
    waiting_ = countWaiting(workerDb_, url);
  } catch (...) {
    sqlite3_close_v2(workerDb_);
    throw;
  }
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
  sqlite3_close_v2(workerDb_);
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
    Statement insert(workerDb_, "INSERT INTO outbox (url, player, board, score, recording) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, settings_.url).bind(2, identity_->player).bind(3, post.text).bind(4, post.score);
    insert.bind(5, post.recording).step();
    ++waitingRows_;
    return sqlite3_last_insert_rowid(workerDb_);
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

std::optional<BoardClient::Identity> BoardClient::loadIdentity(sqlite3* db) const {
  Statement select(db, "SELECT player, token FROM identity WHERE url = ?1");
  select.bind(1, settings_.url);
  if (!select.step()) return std::nullopt;
  return Identity{select.integer(0), select.text(1)};
}

std::string BoardClient::loadShownName(sqlite3* db) const {
  if (!identity_) return {};
  Statement select(db, "SELECT name FROM shown_name WHERE url = ?1 AND player = ?2");
  select.bind(1, settings_.url).bind(2, identity_->player);
  return select.step() ? select.text(0) : std::string();
}

void BoardClient::forgetIdentity() {
  identity_.reset();
  shownName_.clear();
  try {
    Statement remove(workerDb_, "DELETE FROM identity WHERE url = ?1");
    remove.bind(1, settings_.url).step();
    Statement removeName(workerDb_, "DELETE FROM shown_name WHERE url = ?1");
    removeName.bind(1, settings_.url).step();
  } catch (const std::runtime_error&) {
    // Still forgotten for this run.
  }
}

void BoardClient::work() {
  try {
    identity_ = loadIdentity(workerDb_);
    shownName_ = loadShownName(workerDb_);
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
    const auto result = client.post("/v1/players", json{{"name", job.text}}.dump());
    workerOnline_ = static_cast<bool>(result);
    if (result && result->status == 201) {
      const json body = json::parse(result->body, nullptr, false);
      if (body.is_object() && body.value("player", 0LL) > 0 && body.contains("token") &&
          body["token"].is_string()) {
        Identity fresh{body["player"].get<std::int64_t>(), body["token"].get<std::string>()};
        try {
          Statement store(workerDb_, "INSERT OR REPLACE INTO identity (url, player, token) VALUES (?1, ?2, ?3)");
          store.bind(1, settings_.url).bind(2, fresh.player).bind(3, fresh.token).step();
          identity_ = fresh;
          ok = true;
          keepShownName(workerDb_, settings_.url, fresh.player, job.text, shownName_);
        } catch (const std::runtime_error&) {
          ok = false;  // an identity we cannot keep would strand every score posted under it
        }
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
  const auto result = client.post("/v1/players/" + std::to_string(identity_->player) + "/name",
                                  json{{"name", name}}.dump(), identity_->token.c_str());
  workerOnline_ = static_cast<bool>(result);
  if (!result) return 0;
  if (result->status == 200) keepShownName(workerDb_, settings_.url, identity_->player, name, shownName_);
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

namespace {

BoardEntry entryFrom(const json& line) {
  return {line.value("rank", 0LL), line.value("player", 0LL), line.value("name", std::string()),
          line.value("score", 0LL)};
}

}  // namespace

void BoardClient::runTop(const Job& job) {
  HttpLink client(settings_.url, settings_.timeout, true);
  const std::string boardPath = "/v1/boards/" + job.text;
  const auto result = client.get(boardPath + "/top?n=" + std::to_string(job.count));
  workerOnline_ = static_cast<bool>(result);
  BoardTop top;
  bool ok = false;
  if (result && result->status == 200) {
    const json body = json::parse(result->body, nullptr, false);
    if (body.is_object() && body.contains("entries") && body["entries"].is_array()) {
      ok = true;
      for (const auto& line : body["entries"]) {
        if (line.is_object()) top.entries.push_back(entryFrom(line));
      }
    }
  }
  const bool listed = identity_ && std::any_of(top.entries.begin(), top.entries.end(), [&](const BoardEntry& e) {
                        return e.player == identity_->player;
                      });
  if (ok && identity_ && !listed) {
    // A 404 here only means the player has no score on this board yet.
    const auto own = client.get(boardPath + "/players/" + std::to_string(identity_->player));
    if (own && own->status == 200) {
      const json body = json::parse(own->body, nullptr, false);
      if (body.is_object()) top.own = entryFrom(body);
    }
  }
  answer([ok, top = std::move(top), done = job.topDone] {
    if (done) done(ok, top);
  });
}

bool BoardClient::flushOutbox() {
  // The service keeps each player's best score per board, so of the scores waiting for one board
  // only the highest needs sending: one request (and one use of the player's allowance) settles
  // them all.
  struct Batch {
    std::int64_t player = 0;
    std::string board;
    std::int64_t best = 0;
    std::vector<std::int64_t> rows;
    std::string recording;  // a score with its game goes alone, with it
  };
  std::vector<Batch> batches;
  try {
    Statement select(workerDb_, "SELECT id, player, board, score, recording FROM outbox WHERE url = ?1 ORDER BY id");
    select.bind(1, settings_.url);
    while (select.step()) {
      const std::int64_t id = select.integer(0), player = select.integer(1), score = select.integer(3);
      const std::string board = select.text(2);
      std::string recording = select.text(4);
      if (!recording.empty()) {
        batches.push_back(Batch{player, board, score, {id}, std::move(recording)});
        continue;
      }
      auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) {
        return b.player == player && b.board == board && b.recording.empty();
      });
      if (batch == batches.end()) batch = batches.insert(batches.end(), Batch{player, board, score, {}, {}});
      batch->best = std::max(batch->best, score);
      batch->rows.push_back(id);
    }
  } catch (const std::runtime_error&) {
    answerWaitingPosts();
    return false;
  }
  HttpLink client(settings_.url, settings_.timeout, true);
  for (const Batch& batch : batches) {
    bool sent = false;
    bool refused = false;
    if (!identity_ || identity_->player != batch.player) {
      refused = true;  // no token for this player: it can never be sent
    } else {
      json body{{"player", batch.player}, {"score", batch.best}};
      if (!batch.recording.empty()) body["recording"] = packRecording(batch.recording);
      const auto result = client.post("/v1/boards/" + batch.board + "/scores", body.dump(), identity_->token.c_str());
      workerOnline_ = static_cast<bool>(result);
      // 202: received, its game to be replayed before the score goes on the board.
      sent = result && (result->status == 200 || result->status == 202);
      refused = result && refusedForGood(result->status);
      // The service no longer knows this player (its store was replaced): forget the identity,
      // so the next sign-in asks for a new one instead of failing for good.
      if (result && result->status == 403) forgetIdentity();
    }
    if (!sent && !refused) {
      // Busy or unreachable: everything waits for the next try, and the posts whose answers are
      // owed learn that their score is waiting.
      answerWaitingPosts();
      return false;
    }
    for (const std::int64_t row : batch.rows) {
      try {
        Statement remove(workerDb_, "DELETE FROM outbox WHERE id = ?1");
        remove.bind(1, row).step();
        --waitingRows_;
      } catch (const std::runtime_error&) {
        // Kept: it is sent again later, and a repeated best score changes nothing on the board.
      }
      if (auto callback = postCallbacks_.extract(row)) {
        answer([ok = sent, done = std::move(callback.mapped())] {
          if (done) done(ok);
        });
      }
    }
  }
  return true;
}

}  // namespace kip
