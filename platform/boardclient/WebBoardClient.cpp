#include "platform/boardclient/WebBoardClient.h"

#include <emscripten.h>
#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

// EM_ASM's JavaScript names its arguments $0, $1, ...: no identifiers of ours.
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

namespace kip {
namespace {

using nlohmann::json;

// The desktop client's tables (BoardClient.cpp), so that a data folder means the same to both.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS identity (url TEXT PRIMARY KEY, player INTEGER NOT NULL, token TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS shown_name (url TEXT PRIMARY KEY, player INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL, player INTEGER NOT NULL, board TEXT NOT NULL, score INTEGER NOT NULL, recording BLOB
);
)sql";

struct Statement {
  Statement(sqlite3* db, const char* sql) : db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("outbox: ") + sqlite3_errmsg(db));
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
    if (code != SQLITE_ROW && code != SQLITE_DONE) throw std::runtime_error(std::string("outbox: ") + sqlite3_errmsg(db));
    return code == SQLITE_ROW;
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(raw, column); }
  std::string text(int column) {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    return chars ? chars : "";
  }
  sqlite3* db;
  sqlite3_stmt* raw = nullptr;
};

// Written to the browser's storage now rather than at the next leaving, so that a score kept
// here survives a page closed before then.
void keepStored() {
  EM_ASM({ if (Module.kipSave) Module.kipSave(); });
}

bool refusedForGood(int status) { return status >= 400 && status < 500 && status != 429 && status != 408; }

BoardEntry entryFrom(const json& line) {
  return {line.value("rank", 0LL), line.value("player", 0LL), line.value("name", std::string()),
          line.value("score", 0LL)};
}

}  // namespace

WebBoardClient::WebBoardClient(Settings settings) : settings_(std::move(settings)) {
  const std::string& url = settings_.url;
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const auto host = http ? url.substr(url.find("//") + 2) : std::string();
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
    throw std::invalid_argument("board URL '" + url + "': expected http://HOST:PORT");
  if (sqlite3_open_v2(settings_.outboxFile.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    throw std::runtime_error("cannot use the score outbox '" + settings_.outboxFile.string() + "': " + reason);
  }
  try {
    Statement select(db_, "SELECT player, token FROM identity WHERE url = ?1");
    select.bind(1, url);
    if (select.step()) identity_ = Identity{select.integer(0), select.text(1)};
    if (identity_) {
      Statement name(db_, "SELECT name FROM shown_name WHERE url = ?1 AND player = ?2");
      name.bind(1, url).bind(2, identity_->player);
      if (name.step()) shownName_ = name.text(0);
    }
  } catch (const std::runtime_error&) {
    identity_.reset();
  }
  // Scores left by an earlier visit go out as soon as the page starts.
  if (waiting() > 0) enqueue([this] { flush([this](bool) { finish(); }); });
}

WebBoardClient::~WebBoardClient() { sqlite3_close_v2(db_); }

std::size_t WebBoardClient::waiting() const {
  try {
    Statement count(db_, "SELECT COUNT(*) FROM outbox WHERE url = ?1");
    count.bind(1, settings_.url).step();
    return static_cast<std::size_t>(count.integer(0));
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

void WebBoardClient::send(const std::string& method, const std::string& path, const std::string& body, bool bearer,
                          const std::string& recording, Then then) {
  waitingFor_ = nextRequest_++;
  then_ = std::move(then);
  const std::string token = bearer && identity_ ? identity_->token : std::string();
  EM_ASM({ Module.kipBoardFetch($0, UTF8ToString($1), UTF8ToString($2), UTF8ToString($3), UTF8ToString($4),
                                UTF8ToString($5), $6); },
         waitingFor_, (settings_.url + path).c_str(), method.c_str(), token.c_str(), body.c_str(), recording.c_str(),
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
  try {
    Statement remove(db_, "DELETE FROM identity WHERE url = ?1");
    remove.bind(1, settings_.url).step();
    Statement removeName(db_, "DELETE FROM shown_name WHERE url = ?1");
    removeName.bind(1, settings_.url).step();
    keepStored();
  } catch (const std::runtime_error&) {
  }
}

void WebBoardClient::keepShownName(const std::string& name) {
  shownName_ = name;
  try {
    Statement store(db_, "INSERT OR REPLACE INTO shown_name (url, player, name) VALUES (?1, ?2, ?3)");
    store.bind(1, settings_.url).bind(2, identity_->player).bind(3, name).step();
    keepStored();
  } catch (const std::runtime_error&) {
  }
}

void WebBoardClient::sendName(const std::string& name, std::function<void(int)> then) {
  send("POST", "/v1/players/" + std::to_string(identity_->player) + "/name", json{{"name", name}}.dump(), true, {},
       [this, name, then = std::move(then)](const Answer& answer) {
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
    send("POST", "/v1/players", json{{"name", name}}.dump(), false, {}, [this, name, reply](const Answer& answer) {
      const json body = json::parse(answer.body, nullptr, false);
      bool ok = false;
      if (answer.status == 201 && body.is_object() && body.value("player", 0LL) > 0 && body.contains("token") &&
          body["token"].is_string()) {
        try {
          Identity identity{body["player"].get<std::int64_t>(), body["token"].get<std::string>()};
          Statement store(db_, "INSERT OR REPLACE INTO identity (url, player, token) VALUES (?1, ?2, ?3)");
          store.bind(1, settings_.url).bind(2, identity.player).bind(3, identity.token).step();
          identity_ = identity;
          keepShownName(name);
          ok = true;
        } catch (const std::runtime_error&) {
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
        Statement insert(db_, "INSERT INTO outbox (url, player, board, score, recording) VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, settings_.url).bind(2, identity_->player).bind(3, board).bind(4, score).bind(5, recording).step();
        keepStored();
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

// The outbox's scores, oldest first, each with its game; every post still owed its answer learns
// whether its score went (true) or waits (false).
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
  struct Row {
    std::int64_t id = 0, player = 0, score = 0;
    std::string board, recording;
  };
  std::optional<Row> row;
  try {
    Statement select(db_, "SELECT id, player, board, score, recording FROM outbox WHERE url = ?1 ORDER BY id LIMIT 1");
    select.bind(1, settings_.url);
    if (select.step()) row = Row{select.integer(0), select.integer(1), select.integer(3), select.text(2), select.text(4)};
  } catch (const std::runtime_error&) {
    return settle(false);
  }
  if (!row) return settle(true);
  const auto drop = [this, id = row->id] {
    try {
      Statement remove(db_, "DELETE FROM outbox WHERE id = ?1");
      remove.bind(1, id).step();
      keepStored();
    } catch (const std::runtime_error&) {
      // Kept: sent again later, and a repeated score changes nothing on the board.
    }
  };
  if (!identity_ || identity_->player != row->player) {
    drop();  // no token for this player: it can never be sent
    return flush(then);
  }
  const json body{{"player", row->player}, {"score", row->score}};
  send("POST", "/v1/boards/" + row->board + "/scores", body.dump(), true, row->recording,
       [this, then, settle, drop](const Answer& answer) {
         // 202: received, its game to be replayed before the score goes on the board.
         const bool sent = answer.status == 200 || answer.status == 202;
         if (answer.status == 403) forgetIdentity();
         if (sent || refusedForGood(answer.status)) {
           drop();
           return flush(then);
         }
         settle(false);
       });
}

void WebBoardClient::fetchTop(std::string board, int n, TopDone done) {
  enqueue([this, board = std::move(board), n, done = std::move(done)] {
    const std::string boardPath = "/v1/boards/" + board;
    send("GET", boardPath + "/top?n=" + std::to_string(n), {}, false, {}, [this, boardPath, done](const Answer& answer) {
      auto top = std::make_shared<BoardTop>();
      bool ok = false;
      const json body = json::parse(answer.body, nullptr, false);
      if (answer.status == 200 && body.is_object() && body.contains("entries") && body["entries"].is_array()) {
        ok = true;
        for (const auto& line : body["entries"])
          if (line.is_object()) top->entries.push_back(entryFrom(line));
      }
      const auto reply = [this, done, ok, top] {
        answers_.push_back([done, ok, top] {
          if (done) done(ok, *top);
        });
        finish();
      };
      bool listed = false;
      for (const BoardEntry& e : top->entries) listed = listed || (identity_ && e.player == identity_->player);
      if (!ok || !identity_ || listed) return reply();
      // A 404 here only means the player has no score on this board yet.
      send("GET", boardPath + "/players/" + std::to_string(identity_->player), {}, false, {},
           [top, reply](const Answer& own) {
             const json body = json::parse(own.body, nullptr, false);
             if (own.status == 200 && body.is_object()) top->own = entryFrom(body);
             reply();
           });
    });
  });
}

}  // namespace kip
