// kip-board's HTTP side against the real service on loopback: slow and many clients, pipelining,
// framing that could be read two ways, caps, a port in use, and stopping at any moment.
#include <signal.h>

#include <atomic>
#include <thread>

#include "tests/board/BoardFixture.h"
#include "tests/board/RawHttp.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> sqliteArguments(const testkit::TempDir& dir) {
  return {"--db", (dir.path() / "board.sqlite").string()};
}

std::string signInRequest(const std::string& name) {
  const std::string body = json{{"name", name}}.dump();
  return "POST /v1/players HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kHealth = "GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n";

TEST(BoardServing, AnswersOthersWhile300SlowClientsDribbleTheirHeaders) {
  testkit::TempDir dir;
  auto arguments = sqliteArguments(dir);
  arguments.insert(arguments.end(), {"--rate", "100", "--burst", "100"});
  testkit::BoardServer server(arguments);

  // 300 clients that each send one header line every 2 s and never finish a request.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->send("GET /v1/health HTTP/1.1\r\n"));
  }
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    for (int line = 0; !done; ++line) {
      for (auto& connection : slow) connection->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(2200ms);  // every slow client has dribbled a second line

  // Someone else signs in, posts and probes the health; each is answered while they wait. The
  // deadline is generous for a loaded machine; the figure itself is the load test's.
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(3, 0);
  const auto started = Clock::now();
  const Player ada = signIn(client, "Ada");
  const Reply posted = post(client, ada, 42);
  const Reply health = call(client, "GET", "/v1/health");
  const auto took = Clock::now() - started;
  done = true;
  dribble.join();
  EXPECT_EQ(posted.status, 200) << posted.body.dump();
  EXPECT_EQ(health.status, 200);
  EXPECT_LT(took, 2s) << "three requests took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // The slow clients were held, not dropped, while they kept within the request deadline.
  std::string extra;
  EXPECT_FALSE(slow.front()->closedWithin(10ms, &extra)) << extra;
}

TEST(BoardServing, ServesABurstOf500ConnectionsOpenedAtOnce) {
  testkit::TempDir dir;
  testkit::BoardServer server(sqliteArguments(dir));
  // All connect and ask before any answer is read: the kernel must hold them while the service
  // accepts, and the service must serve them all at once.
  std::vector<std::unique_ptr<RawConnection>> burst;
  for (int i = 0; i < 500; ++i) {
    burst.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(burst.back()->send(kHealth)) << i;
  }
  // One generous deadline for all: a service that takes them a few at a time misses it.
  const auto deadline = Clock::now() + 10s;
  int answered = 0;
  for (auto& connection : burst) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto response = connection->readResponse(std::max(left, 1ms));
    if (response && response->status == 200) ++answered;
  }
  EXPECT_EQ(answered, 500);
}

TEST(BoardServing, DropsAClientThatNeverFinishesItsRequest) {
  testkit::TempDir dir;
  auto arguments = sqliteArguments(dir);
  arguments.insert(arguments.end(), {"--request-timeout", "1"});
  testkit::BoardServer server(arguments);
  RawConnection loris(server.port());
  const auto started = Clock::now();
  ASSERT_TRUE(loris.send("GET /v1/health HTTP/1.1\r\n"));
  bool closed = false;
  // A line every 200 ms: well inside any per-read timeout, so only a whole-request deadline ends it.
  while (!closed && Clock::now() - started < 6s) {
    loris.send("X-Line: 1\r\n");
    closed = loris.closedWithin(200ms);
  }
  EXPECT_TRUE(closed) << "still open after 6 s";
  EXPECT_GE(Clock::now() - started, 900ms) << "dropped before its deadline";
}

TEST(BoardServing, AnswersPipelinedRequestsInOrder) {
  testkit::TempDir dir;
  testkit::BoardServer server(sqliteArguments(dir));
  RawConnection connection(server.port());
  // Three requests in one write, the middle one with a body.
  ASSERT_TRUE(connection.send(kHealth + signInRequest("Ada") +
                              "GET /v1/boards/KipWorldRanking001/top?n=3 HTTP/1.1\r\nHost: t\r\n\r\n"));
  const auto first = connection.readResponse(3s);
  const auto second = connection.readResponse(3s);
  const auto third = connection.readResponse(3s);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->status, 200);
  EXPECT_TRUE(json::parse(first->body, nullptr, false).value("ok", false)) << first->body;
  EXPECT_EQ(second->status, 201);
  EXPECT_EQ(json::parse(second->body, nullptr, false).value("name", ""), "Ada") << second->body;
  EXPECT_EQ(third->status, 200);
  EXPECT_TRUE(json::parse(third->body, nullptr, false).contains("entries")) << third->body;
  // The connection stays for a fourth.
  ASSERT_TRUE(connection.send(kHealth));
  const auto fourth = connection.readResponse(3s);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->status, 200);
}

TEST(BoardServing, TellsAClientThatWaitsToSendItsBody) {
  testkit::TempDir dir;
  testkit::BoardServer server(sqliteArguments(dir));
  RawConnection connection(server.port());
  const std::string body = R"({"name":"Ada"})";
  ASSERT_TRUE(connection.send("POST /v1/players HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n"));
  const auto go = connection.readResponse(3s);
  ASSERT_TRUE(go) << "no 100 Continue";
  EXPECT_EQ(go->status, 100);
  ASSERT_TRUE(connection.send(body));
  const auto created = connection.readResponse(3s);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201) << created->body;
}

TEST(BoardServing, RefusesFramingThatCanBeReadTwoWaysAndCloses) {
  testkit::TempDir dir;
  testkit::BoardServer server(sqliteArguments(dir));
  const std::string body = R"({"name":"Eve"})";
  const std::string length = std::to_string(body.size());
  const std::string start = "POST /v1/players HTTP/1.1\r\nHost: t\r\n";
  const std::string chunked = "e\r\n" + body + "\r\n0\r\n\r\n";
  const struct {
    const char* what;
    std::string request;
  } cases[] = {
      {"two different lengths", start + "Content-Length: " + length + "\r\nContent-Length: 3\r\n\r\n" + body},
      {"the same length twice", start + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body},
      {"a list of lengths", start + "Content-Length: " + length + ", " + length + "\r\n\r\n" + body},
      {"length then chunked", start + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
      {"chunked then length", start + "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n\r\n" + chunked},
      {"chunked twice", start + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
      {"a coding other than chunked", start + "Transfer-Encoding: gzip\r\n\r\n" + body},
      {"chunked not last", start + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunked},
      {"a space before the colon", start + "Content-Length : " + length + "\r\n\r\n" + body},
      {"a signed length", start + "Content-Length: +" + length + "\r\n\r\n" + body},
      {"a length that is not a number", start + "Content-Length: 1x\r\n\r\n" + body},
      {"a bare line feed in the request line", "GET /v1/health HTTP/1.1\nHost: t\r\n\r\n"},
      {"a bad chunk size", start + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n"},
      // Well framed, but the routes refuse it with 400: the connection closes all the same.
      {"a body that is not JSON", start + "Content-Length: 3\r\n\r\n{x:"},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.port());
    // A second request behind it must not be answered: after a 400 nothing more is read.
    ASSERT_TRUE(connection.send(c.request + kHealth)) << c.what;
    const auto response = connection.readResponse(3s);
    ASSERT_TRUE(response) << c.what << ": no answer";
    EXPECT_EQ(response->status, 400) << c.what << ": " << response->head;
    EXPECT_NE(response->head.find("Connection: close"), std::string::npos) << c.what << ": " << response->head;
    std::string extra;
    EXPECT_TRUE(connection.closedWithin(3s, &extra)) << c.what << ": connection left open";
    EXPECT_EQ(extra, "") << c.what << ": answered past the 400";
  }
  // The same body framed plainly, and chunked alone, are served: the refusals are about framing.
  for (const std::string& good : {start + "Content-Length: " + length + "\r\n\r\n" + body,
                                  start + "Transfer-Encoding: chunked\r\n\r\n" + chunked}) {
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(good));
    const auto response = connection.readResponse(3s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 201) << good << "\n" << response->head << response->body;
  }
}

TEST(BoardServing, RefusesOversizedHeadersAndBodiesAndCloses) {
  testkit::TempDir dir;
  testkit::BoardServer server(sqliteArguments(dir));
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a header of 20 KB", "GET /v1/health HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"a body announced past the limit", "POST /v1/players HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n{", 413},
      {"a chunked body past the limit", "POST /v1/players HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" +
                                            std::string(0x2000, ' ') + "\r\n0\r\n\r\n", 413},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(c.request)) << c.what;
    const auto response = connection.readResponse(3s);
    ASSERT_TRUE(response) << c.what << ": no answer";
    EXPECT_EQ(response->status, c.status) << c.what << ": " << response->head;
    EXPECT_TRUE(json::parse(response->body, nullptr, false).contains("error")) << c.what << ": " << response->body;
    EXPECT_TRUE(connection.closedWithin(3s)) << c.what << ": connection left open";
  }
}

TEST(BoardServing, CapsConnectionsFromOneAddress) {
  testkit::TempDir dir;
  auto arguments = sqliteArguments(dir);
  arguments.insert(arguments.end(), {"--max-per-address", "3"});
  testkit::BoardServer server(arguments);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    // Each is served, so each is counted before the next comes.
    ASSERT_TRUE(held.back()->send(kHealth));
    const auto answer = held.back()->readResponse(3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  {
    RawConnection over(server.port());
    over.send(kHealth);
    const auto refused = over.readResponse(3s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("too many connections"), std::string::npos) << refused->body;
    EXPECT_TRUE(over.closedWithin(3s));
  }
  // One goes, and a newcomer is served again.
  held.pop_back();
  std::optional<RawResponse> again;
  // The service learns of the close a moment later; a refused attempt holds its place until it
  // is closed too, so each attempt is closed before the pause.
  for (int attempt = 0; attempt < 50 && !(again && again->status == 200); ++attempt) {
    {
      RawConnection next(server.port());
      next.send(kHealth);
      again = next.readResponse(3s);
    }
    if (!again || again->status != 200) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// kip-board with its standard error read too, as one line stream.
std::unique_ptr<testkit::ChildProcess> startWithErrors(const std::vector<std::string>& arguments) {
  std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", testkit::BoardServer::executable()};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return std::make_unique<testkit::ChildProcess>("/bin/sh", shell, true);
}

TEST(BoardServing, ASecondServiceOnAPortInUseExitsWithOneLine) {
  testkit::TempDir dir;
  testkit::BoardServer first(sqliteArguments(dir));
  testkit::TempDir otherDir;
  auto arguments = sqliteArguments(otherDir);
  arguments.insert(arguments.end(), {"--port", std::to_string(first.port())});
  auto second = startWithErrors(arguments);
  const auto status = second->waitFor(10s);
  ASSERT_TRUE(status) << "the second service kept running";
  EXPECT_EQ(*status, 2);
  const auto line = second->readLine(1s);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("in use"), std::string::npos) << *line;
  EXPECT_NE(line->find(std::to_string(first.port())), std::string::npos) << *line;
  EXPECT_FALSE(second->readLine(200ms)) << "more than one line";
  // Every client still reaches the first.
  httplib::Client client("127.0.0.1", first.port());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(call(client, "GET", "/v1/health").status, 200);
}

TEST(BoardServing, StopsOnASignalAtAnyMomentOfItsStart) {
  testkit::TempDir dir;
  const auto arguments = sqliteArguments(dir);
  // 200 starts: half signalled after a different short delay (before main runs, while the store
  // opens, while the socket opens), half the moment the start-up line says it listens, just
  // before it serves.
  int hung = 0;
  for (int run = 0; run < 200; ++run) {
    std::vector<std::string> args = arguments;
    args.insert(args.end(), {"--port", "0"});
    const bool atTheLine = run % 4 >= 2;
    testkit::ChildProcess service(testkit::BoardServer::executable(), args, atTheLine);
    if (atTheLine) {
      ASSERT_TRUE(service.readLine(10s)) << "run " << run << ": no start-up line";
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds((run % 40) * 250));
    }
    service.signal(run % 2 == 0 ? SIGTERM : SIGINT);
    const auto status = service.waitFor(5s);
    if (!status) {
      ++hung;
      continue;  // the destructor kills it
    }
    // A signal before main has blocked it ends the process by the signal itself; later, a clean
    // exit.
    EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM || *status == 128 + SIGINT)
        << "run " << run << ": exit " << *status;
  }
  EXPECT_EQ(hung, 0) << hung << " of 200 starts did not stop within 5 s of the signal";
}

TEST(BoardServing, StopsWhileSlowClientsAreConnected) {
  testkit::TempDir dir;
  testkit::BoardServer server(sqliteArguments(dir));
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    idle.back()->send("GET /v1/health HTTP/1.1\r\n");
  }
  httplib::Client client("127.0.0.1", server.port());
  ASSERT_EQ(call(client, "GET", "/v1/health").status, 200);
  server.process().signal(SIGTERM);
  const auto status = server.process().waitFor(5s);
  ASSERT_TRUE(status) << "still running with idle clients";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace kip::board::test
