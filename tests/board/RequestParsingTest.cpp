// The server's request reading in process (parseRequests, the same parser, limits and framing
// rules the server uses on each connection) and the plain request it hands the routes.
#include <gtest/gtest.h>

#include "server/board/HttpServer.h"

namespace kip::board {
namespace {

// Feeds hand-written HTTP/1.1 bytes to parseRequests and checks the entries it returns: each holds
// either a parsed request or a refusal status, and a request cut short yields no entry. The helper
// here takes Content-Length from the body's real size, so its requests are well framed and only
// their size can get them refused; broken framing is spelled out in the tests.
std::string post(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(RequestParsing, ReadsPipelinedRequestsInOrderAndStopsAtARefusal) {
  ServerLimits limits;
  // Four requests in one string. The third gives two lengths that disagree: by the first its body
  // is "a", by the second "ab", so where the next request starts is uncertain. Hence three
  // entries, not four.
  const auto parsed = parseRequests("GET /v1/boards/b/top?n=5&x=a%20b+c HTTP/1.1\r\nHost: t\r\nX-A: 1\r\n\r\n" +
                                        post("/v1/players", R"({"name":"Ada"})") +
                                        "POST /v1/players HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab" +
                                        "GET /v1/health HTTP/1.1\r\n\r\n",
                                    limits, "10.0.0.7");
  ASSERT_EQ(parsed.size(), 3u);
  ASSERT_TRUE(parsed[0].request);
  EXPECT_EQ(parsed[0].request->method, "GET");
  EXPECT_EQ(parsed[0].request->path, "/v1/boards/b/top");
  EXPECT_EQ(parsed[0].request->query.at("n"), "5");
  // Both %20 and + stand for a space in a query.
  EXPECT_EQ(parsed[0].request->query.at("x"), "a b c");
  // Sent as X-A, so the lookup must not depend on the sender's case.
  EXPECT_EQ(parsed[0].request->headers.find("x-a"), "1");
  EXPECT_EQ(parsed[0].request->remoteAddress, "10.0.0.7");
  ASSERT_TRUE(parsed[1].request);
  EXPECT_EQ(parsed[1].request->body, R"({"name":"Ada"})");
  EXPECT_FALSE(parsed[2].request);
  EXPECT_EQ(parsed[2].refusal, 400);  // and the health request after it is never read
}

TEST(RequestParsing, AppliesEachRoutesBodyLimit) {
  ServerLimits limits;
  limits.maxBodyBytes = 100;
  // rfind from position 0 is a prefix test.
  limits.bodyLimitFor = [](std::string_view method, std::string_view target) -> std::size_t {
    return method == "POST" && target.rfind("/v1/big", 0) == 0 ? 1000 : 100;
  };
  // Matches the highest value bodyLimitFor returns; change the two together.
  limits.largestBodyBytes = 1000;
  // Sizes sit at the edges: 100 passes and 101 is refused under a limit of 100. The chunked case
  // declares no total; its chunk size 80 is hexadecimal, 128 bytes.
  const struct {
    const char* what;
    std::string bytes;
    int refusal;  // 0: read
  } cases[] = {
      {"a large body where the route takes it", post("/v1/big", std::string(900, 'x')), 0},
      {"past even that route's limit", post("/v1/big", std::string(1001, 'x')), 413},
      {"a large body elsewhere", post("/v1/players", std::string(101, 'x')), 413},
      {"a small body elsewhere", post("/v1/players", std::string(100, 'x')), 0},
      {"a large chunked body elsewhere",
       "POST /v1/players HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n80\r\n" + std::string(128, 'x') + "\r\n0\r\n\r\n", 413},
      {"a header past its limit", "GET /v1/health HTTP/1.1\r\nX: " + std::string(9000, 'h') + "\r\n\r\n", 431},
      {"a target with a NUL", "GET /v1/%00 HTTP/1.1\r\n\r\n", 400},
      {"a target that is not a path", "GET http://elsewhere/v1/health HTTP/1.1\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    const auto parsed = parseRequests(c.bytes, limits, "127.0.0.1");
    // Stops here on an empty result, before parsed[0] is read.
    ASSERT_EQ(parsed.size(), 1u) << c.what;
    EXPECT_EQ(parsed[0].refusal, c.refusal) << c.what;
    EXPECT_EQ(parsed[0].request.has_value(), c.refusal == 0) << c.what;
  }
  // Unfinished: the server would wait for the rest, so nothing is read yet.
  EXPECT_TRUE(parseRequests("POST /v1/players HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", limits, "").empty());
  // Cut inside the header fields, where the one above lacks 7 of its 10 body bytes.
  EXPECT_TRUE(parseRequests("GET /v1/health HTTP/1.1\r\nHost:", limits, "").empty());
}

}  // namespace
}  // namespace kip::board
