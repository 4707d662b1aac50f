#pragma once
// A kip-board on loopback with either store, and the few HTTP calls the tests make of it.
#include <httplib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/testkit/Servers.h"

namespace kip::board::test {

using nlohmann::json;

// 18 characters, like kOtherBoard; the option tests show a shorter name being refused.
inline constexpr const char* kBoard = "KipWorldRanking001";
inline constexpr const char* kOtherBoard = "secondboard_00001x";

enum class Backend { Sqlite, Redis };

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Redis";
}

struct Player {
  std::int64_t id = 0;
  std::string token;
};

struct Reply {
  int status = 0;  // 0: no answer at all
  json body;
};

inline Reply call(httplib::Client& client, const std::string& method, const std::string& path,
                  const std::string& body = {}, const httplib::Headers& headers = {}) {
  httplib::Result result = method == "GET"
                               ? client.Get(path.c_str(), headers)
                               : client.Post(path.c_str(), headers, body, "application/json");
  // With no HTTP answer, as when the server has been killed, the result is empty and must not be
  // dereferenced; status stays 0.
  if (!result) return {};
  // Exceptions are off: a body that is not JSON becomes a discarded value, and the test can still
  // check the status.
  return {result->status, json::parse(result->body, nullptr, false)};
}

inline Player signIn(httplib::Client& client, const std::string& name) {
  const Reply reply = call(client, "POST", "/v1/players", json{{"name", name}}.dump());
  EXPECT_EQ(reply.status, 201) << reply.body.dump();
  // An ASSERT cannot be used in a function that returns a value, so a failed sign-in is recorded
  // above and yields id 0 with an empty token.
  if (reply.status != 201) return {};
  return {reply.body["player"].get<std::int64_t>(), reply.body["token"].get<std::string>()};
}

// The token comes from one player and the id from another argument, so a test can post in someone
// else's name.
inline Reply post(httplib::Client& client, const Player& as, std::int64_t player, std::int64_t score,
                  const std::string& board = kBoard) {
  return call(client, "POST", "/v1/boards/" + board + "/scores",
              json{{"player", player}, {"score", score}}.dump(),
              {{"Authorization", "Bearer " + as.token}});
}

inline Reply post(httplib::Client& client, const Player& player, std::int64_t score,
                  const std::string& board = kBoard) {
  return post(client, player, player.id, score, board);
}

inline Reply rename(httplib::Client& client, const Player& as, std::int64_t player, const std::string& name) {
  return call(client, "POST", "/v1/players/" + std::to_string(player) + "/name", json{{"name", name}}.dump(),
              {{"Authorization", "Bearer " + as.token}});
}

// The store arguments for kip-board, starting a redis-server first when the backend asks for it.
class StoreUnderTest {
 public:
  explicit StoreUnderTest(Backend backend) : backend_(backend) {
    if (backend == Backend::Redis) redis_ = std::make_unique<testkit::RedisServer>(dir_.path());
  }
  // Gives the same store on each call, which lets a test restart the server on the data it left.
  std::vector<std::string> arguments() const {
    if (backend_ == Backend::Redis) return {"--store", redis_->url()};
    return {"--db", (dir_.path() / "board.sqlite").string()};
  }
  const testkit::TempDir& dir() const { return dir_; }
  const testkit::RedisServer* redis() const { return redis_.get(); }

 private:
  Backend backend_;
  // Declared before redis_, so the directory exists when Redis starts in it and outlives the
  // server on destruction.
  testkit::TempDir dir_;
  std::unique_ptr<testkit::RedisServer> redis_;
};

// Skips a Redis case, with the reason, when redis-server is not installed.
#define KIP_SKIP_WITHOUT_REDIS(backend)                                                      \
  if ((backend) == ::kip::board::test::Backend::Redis && !::kip::testkit::RedisServer::executable()) \
  GTEST_SKIP() << "redis-server is not installed (Debian package redis-server); Redis store not tested"

class BoardTest : public testing::TestWithParam<Backend> {
 protected:
  // Starts the store and one kip-board with these extra arguments.
  void start(std::vector<std::string> extra = {}) {
    store_ = std::make_unique<StoreUnderTest>(GetParam());
    std::vector<std::string> arguments = store_->arguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server_ = std::make_unique<testkit::BoardServer>(arguments);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  // A skip raised here, in SetUp, also keeps the test body from running.
  void SetUp() override { KIP_SKIP_WITHOUT_REDIS(GetParam()); }

  httplib::Client& client() { return *client_; }
  // Members are destroyed in reverse: client first, then the server, and the store it uses last.
  std::unique_ptr<StoreUnderTest> store_;
  std::unique_ptr<testkit::BoardServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace kip::board::test
