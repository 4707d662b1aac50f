// kip-board's API with each store: the main paths, every kind of bad input, tokens, rate limit.
#include <hiredis/hiredis.h>
#include <sqlite3.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <thread>

#include "server/board/Tokens.h"
#include "tests/board/BoardFixture.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;

// Builds one expected row of a ranking. JSON objects compare equal only with the same keys and
// values, so a field added to the reply's rows fails the comparisons too.
json entry(std::int64_t rank, const Player& player, const std::string& name, std::int64_t score) {
  return {{"rank", rank}, {"player", player.id}, {"name", name}, {"score", score}};
}

// The suite adds nothing to the fixture but a name of its own, which the instantiation at the end
// uses to run each test once per store.
class BoardApi : public BoardTest {};

// The Authorization header of a case: none, the player's own token, another player's, or one of
// the wrong forms.
enum class Auth { None, Own, Other, Malformed, WrongScheme };
httplib::Headers authAs(Auth auth, const Player& own, const Player& other) {
  switch (auth) {
    case Auth::None: return {};
    case Auth::Own: return {{"Authorization", "Bearer " + own.token}};
    case Auth::Other: return {{"Authorization", "Bearer " + other.token}};
    // Dropping the first character leaves 63 of the token's 64, so the scheme is right and only
    // the token's form is wrong.
    case Auth::Malformed: return {{"Authorization", "Bearer " + own.token.substr(1)}};
    case Auth::WrongScheme: return {{"Authorization", "Basic " + own.token}};
  }
  // The switch handles each enumerator; this return covers a value outside them, so the function
  // cannot run off its end.
  return {};
}

TEST_P(BoardApi, SignInPostTopAndRanksWithTies) {
  // The high limits keep the many posts from one player and the sign-ins from one address clear of
  // a 429.
  start({"--board", kBoard, "--board", kOtherBoard, "--rate", "1000", "--burst", "1000"});
  const Player ada = signIn(client(), "Ada"), bob = signIn(client(), "Bob"),
               cy = signIn(client(), "Cy"), dee = signIn(client(), "Dee Dee");
  EXPECT_GT(ada.id, 0);
  EXPECT_NE(ada.id, bob.id);
  EXPECT_EQ(ada.token.size(), 64u);
  EXPECT_NE(ada.token, bob.token);

  struct Step {
    // A reference, so the players signed in above must outlive the table.
    const Player& player;
    std::int64_t score;
    std::int64_t best, rank;
    bool improved;
  };
  const Step steps[] = {
      {ada, 300, 300, 1, true},   // first score on the board
      {bob, 500, 500, 1, true},   // takes the lead
      {cy, 300, 300, 2, true},    // ties with Ada: same rank
      {ada, 200, 300, 2, false},  // lower than her best: kept, not improved
      {ada, 300, 300, 2, false},  // equal to her best: not improved either
      {dee, 100, 100, 4, true},   // two players share rank 2, so the next is 4
  };
  for (const Step& step : steps) {
    const Reply reply = post(client(), step.player, step.score);
    // The posts build on one another: each expected rank counts the scores stored before it. A
    // failed post would make the later steps meaningless, so it ends the test.
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["best"], step.best);
    EXPECT_EQ(reply.body["rank"], step.rank);
    EXPECT_EQ(reply.body["improved"], step.improved);
  }

  // Equal scores in the order they were reached; Ada's repeated 300 did not move her back.
  const json expected = json::array({entry(1, bob, "Bob", 500), entry(2, ada, "Ada", 300),
                                     entry(2, cy, "Cy", 300), entry(4, dee, "Dee Dee", 100)});
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kBoard + "/top").body["entries"], expected);
  // n counts entries, not ranks: Ada and Cy share rank 2, yet a top of two lists only Bob and Ada.
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kBoard + "/top?n=2").body["entries"],
            json::array({expected[0], expected[1]}));

  const Reply cyStanding = call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(cy.id));
  EXPECT_EQ(cyStanding.status, 200);
  EXPECT_EQ(cyStanding.body["rank"], 2);
  EXPECT_EQ(cyStanding.body["score"], 300);
  EXPECT_EQ(cyStanding.body["name"], "Cy");

  // Cy overtakes everyone; the others move down.
  EXPECT_EQ(post(client(), cy, 600).body["rank"], 1);
  // Asks the server again on each call, so the ranks seen are those after Cy's new score.
  const auto rankOf = [&](const Player& player) {
    return call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(player.id)).body["rank"];
  };
  EXPECT_EQ(rankOf(bob), 2);
  EXPECT_EQ(rankOf(ada), 3);
  // With Cy at 600 the tie is gone and the ranks run 1 to 4 without a gap. Dee keeps 4, now
  // because three players are ahead of her.
  EXPECT_EQ(rankOf(dee), 4);

  // Boards are separate.
  EXPECT_EQ(post(client(), dee, 1, kOtherBoard).body["rank"], 1);
  // Bob is known and has a score on the first board, but a standing exists only where the player
  // has posted.
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kOtherBoard + "/players/" + std::to_string(bob.id)).status, 404);
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kOtherBoard + "/top").body["entries"].size(), 1u);
}

TEST_P(BoardApi, RanksStayExactOverTheWhole64BitRange) {
  start({"--rate", "1000", "--burst", "1000"});
  // Neighbours that a double could not tell apart.
  const std::int64_t scores[] = {INT64_MAX, INT64_MAX - 1, (std::int64_t{1} << 53) + 1,
                                 std::int64_t{1} << 53, 1, 0};
  // The scores are listed from highest to lowest and posted in that order, so index i also gives
  // the expected place, rank i + 1.
  std::vector<Player> players;
  for (const std::int64_t score : scores) {
    // The name is built before the player is added, so the names run from P0.
    players.push_back(signIn(client(), "P" + std::to_string(players.size())));
    ASSERT_EQ(post(client(), players.back(), score).status, 200);
  }
  const json entries = call(client(), "GET", std::string("/v1/boards/") + kBoard + "/top").body["entries"];
  ASSERT_EQ(entries.size(), std::size(scores));
  for (std::size_t i = 0; i < std::size(scores); ++i) {
    // Read as a 64-bit integer, never through a double: 2^53 + 1 would round to 2^53 and look like
    // its neighbour.
    EXPECT_EQ(entries[i]["score"].get<std::int64_t>(), scores[i]) << i;
    EXPECT_EQ(entries[i]["rank"], i + 1);
    EXPECT_EQ(entries[i]["player"], players[i].id);
  }
  // One more at the very top ties for first.
  const Player late = signIn(client(), "Late");
  EXPECT_EQ(post(client(), late, INT64_MAX).body["rank"], 1);
  // This player had INT64_MAX - 1, so the smallest possible improvement must still be noticed.
  // Three players now share the top.
  EXPECT_EQ(post(client(), players[1], INT64_MAX).body["rank"], 1);
  // Three share rank 1, so the next score down, 2^53 + 1, takes rank 4.
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(players[2].id)).body["rank"], 4);
}

// Every kind of bad request gets its 4xx with a JSON error and changes nothing stored.
TEST_P(BoardApi, RefusesBadInputWithJsonErrors) {
  start();
  // Bob signs in but does not post yet. The case of a standing without a score needs a player who
  // exists and has none.
  const Player ada = signIn(client(), "Ada"), bob = signIn(client(), "Bob");
  // This is the only score stored before the refusals. Several of the bad posts carry 5000, which
  // would show on the board if one got through.
  ASSERT_EQ(post(client(), ada, 100).status, 200);

  struct Case {
    const char* what;
    const char* method;
    std::string path;
    std::string body;  // "{ADA}" stands for Ada's id
    Auth auth;
    int status;
    // Part of the error text, enough to show that the refusal came from the intended check.
    const char* errorHas;
  };
  const std::string scores = std::string("/v1/boards/") + kBoard + "/scores";
  const std::string top = std::string("/v1/boards/") + kBoard + "/top";
  // The padding goes inside a string of an otherwise valid body, so size is the only reason left
  // to refuse it.
  const std::string big(5000, ' ');
  // Many entries sit just past an edge. The long name has 25 letters where 24 are allowed,
  // 9223372036854775808 is one more than 2^63 - 1, and 1e3 is refused although its value is whole.
  // A board id of 17 characters gets 400, while a well-formed one of 18 that names no board gets
  // 404. A player who does not exist gets the same 403 as a wrong token.
  const Case cases[] = {
      {"sign-in body not JSON", "POST", "/v1/players", R"({"name":)", Auth::None, 400, "valid JSON"},
      {"sign-in body an array", "POST", "/v1/players", R"(["Ada"])", Auth::None, 400, "object"},
      {"name missing", "POST", "/v1/players", R"({})", Auth::None, 400, "missing"},
      {"name a number", "POST", "/v1/players", R"({"name":7})", Auth::None, 400, "string"},
      {"name empty", "POST", "/v1/players", R"({"name":""})", Auth::None, 400, "empty"},
      {"name of 25 characters", "POST", "/v1/players", R"({"name":"abcdefghijklmnopqrstuvwxy"})", Auth::None, 400, "longer"},
      {"name with a newline", "POST", "/v1/players", R"({"name":"Ada\nBob"})", Auth::None, 400, "printable"},
      {"name with a NUL", "POST", "/v1/players", R"({"name":"Ada\u0000"})", Auth::None, 400, "printable"},
      {"name not ASCII", "POST", "/v1/players", R"({"name":"Andr\u00e9"})", Auth::None, 400, "printable"},
      {"name with a leading space", "POST", "/v1/players", R"({"name":" Ada"})", Auth::None, 400, "space"},
      {"sign-in body too large", "POST", "/v1/players", R"({"name":"Ada","pad":")" + big + R"("})", Auth::None, 413, "too large"},
      {"score negative", "POST", scores, R"({"player":{ADA},"score":-1})", Auth::Own, 400, "score"},
      {"score with a fraction", "POST", scores, R"({"player":{ADA},"score":1.5})", Auth::Own, 400, "score"},
      {"score with an exponent", "POST", scores, R"({"player":{ADA},"score":1e3})", Auth::Own, 400, "score"},
      {"score as text", "POST", scores, R"({"player":{ADA},"score":"500"})", Auth::Own, 400, "score"},
      {"score past 2^63-1", "POST", scores, R"({"player":{ADA},"score":9223372036854775808})", Auth::Own, 400, "score"},
      {"score far past 64 bits", "POST", scores, R"({"player":{ADA},"score":123456789012345678901234567890})", Auth::Own, 400, "score"},
      {"score missing", "POST", scores, R"({"player":{ADA}})", Auth::Own, 400, "score"},
      {"player missing", "POST", scores, R"({"score":5})", Auth::Own, 400, "player"},
      {"player zero", "POST", scores, R"({"player":0,"score":5})", Auth::Own, 400, "player"},
      {"post body not JSON", "POST", scores, R"({"player":{ADA},)", Auth::Own, 400, "valid JSON"},
      {"post body too large", "POST", scores, R"({"player":{ADA},"score":5,"pad":")" + big + R"("})", Auth::Own, 413, "too large"},
      {"no token", "POST", scores, R"({"player":{ADA},"score":5000})", Auth::None, 401, "Bearer"},
      {"malformed token", "POST", scores, R"({"player":{ADA},"score":5000})", Auth::Malformed, 401, "Bearer"},
      {"other scheme", "POST", scores, R"({"player":{ADA},"score":5000})", Auth::WrongScheme, 401, "Bearer"},
      {"another player's token", "POST", scores, R"({"player":{ADA},"score":5000})", Auth::Other, 403, "token"},
      {"a player that does not exist", "POST", scores, R"({"player":987654,"score":5000})", Auth::Own, 403, "token"},
      {"unknown leaderboard", "POST", "/v1/boards/noSuchBoard0000001/scores", R"({"player":{ADA},"score":5})", Auth::Own, 404, "unknown leaderboard"},
      {"leaderboard id too short", "POST", "/v1/boards/kipworldranking01/scores", R"({"player":{ADA},"score":5})", Auth::Own, 400, "18 characters"},
      {"leaderboard id with a dot", "GET", "/v1/boards/kipworld.anking001/top", "", Auth::None, 400, "18 characters"},
      {"top of an unknown leaderboard", "GET", "/v1/boards/noSuchBoard0000001/top", "", Auth::None, 404, "unknown leaderboard"},
      {"top of zero", "GET", top + "?n=0", "", Auth::None, 400, "n must"},
      {"top of 101", "GET", top + "?n=101", "", Auth::None, 400, "n must"},
      {"top of a word", "GET", top + "?n=ten", "", Auth::None, 400, "n must"},
      {"top with a sign", "GET", top + "?n=+5", "", Auth::None, 400, "n must"},
      {"standing of a word", "GET", std::string("/v1/boards/") + kBoard + "/players/ada", "", Auth::None, 400, "player"},
      {"standing of a huge id", "GET", std::string("/v1/boards/") + kBoard + "/players/99999999999999999999", "", Auth::None, 400, "player"},
      {"standing without a score", "GET", std::string("/v1/boards/") + kBoard + "/players/{BOB}", "", Auth::None, 404, "no score"},
      {"a path nobody serves", "GET", "/v1/scores", "", Auth::None, 404, "no such"},
      {"another version", "POST", "/v2/players", R"({"name":"Ada"})", Auth::None, 404, "no such"},
  };
  // Puts the real ids in place of the marks, which are known only after sign-in. Each search
  // starts again from the front; it ends because the digits put in never contain a mark.
  const auto fill = [&](std::string text) {
    for (const auto& [mark, id] : {std::pair{std::string("{ADA}"), ada.id}, std::pair{std::string("{BOB}"), bob.id}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), std::to_string(id));
    }
    return text;
  };
  for (const Case& c : cases) {
    // Ada is the owner and Bob the other player in each case, so Auth::Other sends Bob's valid
    // token for Ada's id.
    const Reply reply = call(client(), c.method, fill(c.path), fill(c.body), authAs(c.auth, ada, bob));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
    // The error must be known to be a string before it is read as one below. Looking up a missing
    // key on this value yields null, which fails the check instead of throwing.
    ASSERT_TRUE(reply.body.is_object() && reply.body["error"].is_string()) << c.what;
    EXPECT_NE(reply.body["error"].get<std::string>().find(c.errorHas), std::string::npos)
        << c.what << ": " << reply.body["error"];
  }
  // Still serving, and the board is as it was.
  EXPECT_EQ(call(client(), "GET", "/v1/health").status, 200);
  // One entry with the old score shows that no refused post was stored, and Bob is still absent.
  EXPECT_EQ(call(client(), "GET", top).body["entries"], json::array({entry(1, ada, "Ada", 100)}));
  // The edges that are allowed.
  EXPECT_EQ(call(client(), "POST", "/v1/players", R"({"name":"abcdefghijklmnopqrstuvwx"})").status, 201);
  // Also 24 characters, all of them punctuation: printable means more than letters and digits.
  EXPECT_EQ(call(client(), "POST", "/v1/players", R"({"name":"~!#$%&'()*+,-./:;<=>?@[]"})").status, 201);
  // A space within the name is fine; only one at an end is refused.
  EXPECT_EQ(call(client(), "POST", "/v1/players", R"({"name":"A b"})").status, 201);
  // Zero is a valid score, unlike -1, and Bob's first post may be one.
  EXPECT_EQ(post(client(), bob, 0).status, 200);
  // 100 is the largest n accepted. It is an upper bound on the rows, so asking for more than the
  // board holds is no error.
  EXPECT_EQ(call(client(), "GET", top + "?n=100").status, 200);
  // The replies alone would not show a server that died right after the last one, so the process
  // itself is asked.
  EXPECT_TRUE(server_->process().running());
}

TEST_P(BoardApi, TokensAreKeptOnlyAsTheirHashes) {
  start();
  const Player ada = signIn(client(), "Ada");
  ASSERT_EQ(post(client(), ada, 10).status, 200);
  if (GetParam() == Backend::Sqlite) {
    // The server must have stopped before its file is read from outside, and an exit code of 0
    // shows that it shut down in order.
    ASSERT_EQ(server_->stop(), 0);  // the whole database in the main file
    const auto file = store_->dir().path() / "board.sqlite";
    std::ifstream in(file, std::ios::binary);
    // The file is searched as raw bytes, without SQLite, so a token would be found wherever in the
    // file it lay.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find(ada.token), std::string::npos);
    // Finding the hash proves that the bytes read do hold Ada's record. Without it, an empty or
    // wrong file would pass the check above.
    EXPECT_NE(bytes.find(tokenHash(ada.token)), std::string::npos);
  } else {
    // Connects to the store directly, past the server, to see what is really kept.
    redisContext* redis = redisConnect("127.0.0.1", store_->redis()->port());
    ASSERT_TRUE(redis && redis->err == 0);
    // The format asks for a long long, while std::int64_t may be a plain long, so the id needs the
    // cast in this variadic call.
    auto* reply = static_cast<redisReply*>(
        redisCommand(redis, "HGETALL kip:player:%lld", static_cast<long long>(ada.id)));
    // A lost connection gives a null reply and a Redis error gives another type; neither has
    // elements to walk.
    ASSERT_TRUE(reply && reply->type == REDIS_REPLY_ARRAY);
    std::vector<std::string> values;
    // HGETALL answers with field names and values in turn, and both go into the list. Each is
    // copied with its length, so the strings stay valid after the reply is freed.
    for (std::size_t i = 0; i < reply->elements; ++i) values.emplace_back(reply->element[i]->str, reply->element[i]->len);
    freeReplyObject(reply);
    redisFree(redis);
    EXPECT_EQ(std::count(values.begin(), values.end(), ada.token), 0);
    // Exactly one match: the hash is there, which also shows that the right player's record was
    // read.
    EXPECT_EQ(std::count(values.begin(), values.end(), tokenHash(ada.token)), 1);
  }
}

TEST_P(BoardApi, LimitsPostsPerPlayer) {
  // Three posts may come at once, and after that one more is earned each second.
  start({"--rate", "1", "--burst", "3"});
  const Player ada = signIn(client(), "Ada"), bob = signIn(client(), "Bob");
  // The three posts use up the burst. The fourth must follow before a full second has earned
  // another, or it would be accepted.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(post(client(), ada, i).status, 200) << i;
  // Sent through the HTTP client itself because the test needs the reply's headers as well as its
  // status and body.
  httplib::Result refused = client().Post(
      (std::string("/v1/boards/") + kBoard + "/scores").c_str(), {{"Authorization", "Bearer " + ada.token}},
      json{{"player", ada.id}, {"score", 99}}.dump(), "application/json");
  // The result is empty if no answer came at all, so it has to be checked before it is
  // dereferenced.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  // At one post per second the wait is never more than a second, given here in whole seconds.
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  EXPECT_TRUE(json::parse(refused->body).contains("error"));
  // Nothing was stored for the refused post, and other players are not held back.
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(ada.id)).body["score"], 3);
  EXPECT_EQ(post(client(), bob, 5).status, 200);
  // A forged post for Ada does not use up her allowance: it is refused before the limit counts.
  std::this_thread::sleep_for(1100ms);  // refills one post at 1 per second
  // Bob's token is sent with Ada's id, which makes the post a forged one.
  EXPECT_EQ(post(client(), bob, ada.id, 1000).status, 403);
  // The pause earned Ada one post, and this takes it. Had the forged post counted against her,
  // this would be a 429; the next one shows that there was indeed only one to spend.
  EXPECT_EQ(post(client(), ada, 4).status, 200);
  EXPECT_EQ(post(client(), ada, 5).status, 429);
}

TEST_P(BoardApi, LimitsSignInsPerAddress) {
  // Two sign-ins may come at once. The requests all come from this machine, so they share one
  // address and one allowance.
  start({"--sign-ins", "1", "--sign-in-burst", "2"});
  // A refused name adds no player, so it does not count.
  EXPECT_EQ(call(client(), "POST", "/v1/players", R"({"name":""})").status, 400);
  signIn(client(), "Ada");
  // Ada and Bob together use up the burst of two. Had the empty name counted, Bob would already
  // have been refused.
  signIn(client(), "Bob");
  const Reply refused = call(client(), "POST", "/v1/players", R"({"name":"Cy"})");
  EXPECT_EQ(refused.status, 429);
  // value() falls back to an empty string when the key is missing, so a reply without an error
  // fails here instead of throwing. The word looked for tells this limit from the others.
  EXPECT_NE(refused.body.value("error", "").find("sign-ins"), std::string::npos);
}

// A player renames itself with its own token, and every board shows the new name from then on,
// also after a restart; nobody else can rename it, and the name is checked as at sign-in.
TEST_P(BoardApi, RenamesAPlayerOnlyWithItsOwnToken) {
  start({"--board", kBoard, "--board", kOtherBoard, "--rate", "1000", "--burst", "1000"});
  const Player ada = signIn(client(), "Player"), bob = signIn(client(), "Bob");
  ASSERT_EQ(post(client(), ada, 300).status, 200);
  ASSERT_EQ(post(client(), bob, 200).status, 200);
  // Ada needs a score on the second board too, so that the rename can be seen on both.
  ASSERT_EQ(post(client(), ada, 5, kOtherBoard).status, 200);

  const Reply renamed = rename(client(), ada, ada.id, "Ada L");
  ASSERT_EQ(renamed.status, 200) << renamed.body.dump();
  // The whole body is compared, so a rename answers with the id and the new name and nothing else,
  // no new token in particular.
  EXPECT_EQ(renamed.body, (json{{"player", ada.id}, {"name", "Ada L"}}));
  const std::string top = std::string("/v1/boards/") + kBoard + "/top";
  const json renamedTop = json::array({entry(1, ada, "Ada L", 300), entry(2, bob, "Bob", 200)});
  EXPECT_EQ(call(client(), "GET", top).body["entries"], renamedTop);
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kOtherBoard + "/players/" + std::to_string(ada.id)).body["name"], "Ada L");
  // Renamed, not signed in again: the same player keeps its scores and its token.
  EXPECT_EQ(post(client(), ada, 400).body["rank"], 1);

  struct Case {
    const char* what;
    std::string player;  // in the path
    std::string body;
    Auth auth;
    int status;
    const char* errorHas;
  };
  const std::string adaId = std::to_string(ada.id);
  // The refused bodies with a usable name all carry "Eve", so a rename that slipped through would
  // show on the board. Id 0 is not a possible id and gets 400, while 987654 is well formed but
  // belongs to nobody and gets 403.
  const Case cases[] = {
      {"no token", adaId, R"({"name":"Eve"})", Auth::None, 401, "Bearer"},
      {"malformed token", adaId, R"({"name":"Eve"})", Auth::Malformed, 401, "Bearer"},
      {"other scheme", adaId, R"({"name":"Eve"})", Auth::WrongScheme, 401, "Bearer"},
      {"another player's token", adaId, R"({"name":"Eve"})", Auth::Other, 403, "token"},
      {"a player that does not exist", "987654", R"({"name":"Eve"})", Auth::Own, 403, "token"},
      {"player id a word", "ada", R"({"name":"Eve"})", Auth::Own, 400, "player"},
      {"player id zero", "0", R"({"name":"Eve"})", Auth::Own, 400, "player"},
      {"body not JSON", adaId, R"({"name":)", Auth::Own, 400, "valid JSON"},
      {"body an array", adaId, R"(["Eve"])", Auth::Own, 400, "object"},
      {"name missing", adaId, R"({})", Auth::Own, 400, "missing"},
      {"name a number", adaId, R"({"name":7})", Auth::Own, 400, "string"},
      {"name empty", adaId, R"({"name":""})", Auth::Own, 400, "empty"},
      {"name of 25 characters", adaId, R"({"name":"abcdefghijklmnopqrstuvwxy"})", Auth::Own, 400, "longer"},
      {"name with a newline", adaId, R"({"name":"Eve\nBob"})", Auth::Own, 400, "printable"},
      {"name with a NUL", adaId, R"({"name":"Eve\u0000"})", Auth::Own, 400, "printable"},
      {"name not ASCII", adaId, R"({"name":"Andr\u00e9"})", Auth::Own, 400, "printable"},
      {"name with a trailing space", adaId, R"({"name":"Eve "})", Auth::Own, 400, "space"},
      {"body too large", adaId, R"({"name":"Eve","pad":")" + std::string(5000, ' ') + R"("})", Auth::Own, 413, "too large"},
  };
  for (const Case& c : cases) {
    // Ada is the owner in each case, even where the path names another id; Auth::Own then sends
    // her valid token for an id that is not hers.
    const Reply reply = call(client(), "POST", "/v1/players/" + c.player + "/name", c.body, authAs(c.auth, ada, bob));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
    ASSERT_TRUE(reply.body.is_object() && reply.body["error"].is_string()) << c.what;
    EXPECT_NE(reply.body["error"].get<std::string>().find(c.errorHas), std::string::npos)
        << c.what << ": " << reply.body["error"];
  }
  // Ada's 400 comes from the post after her rename. Names and scores are compared together, so a
  // refusal that touched either one fails.
  const json afterRefusals = json::array({entry(1, ada, "Ada L", 400), entry(2, bob, "Bob", 200)});
  EXPECT_EQ(call(client(), "GET", top).body["entries"], afterRefusals) << "a refused rename changed a name";

  // The longest name is taken, and the rename was committed before it was answered.
  EXPECT_EQ(rename(client(), bob, bob.id, "abcdefghijklmnopqrstuvwx").status, 200);
  // The old process must be gone before another opens the same store.
  ASSERT_EQ(server_->stop(), 0);
  // The new process is given only the arguments of the store, so the names it reports can come
  // from nowhere but there.
  server_ = std::make_unique<testkit::BoardServer>(store_->arguments());
  // The old client was tied to the port of the stopped server, so a new one is made for the new
  // port.
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  EXPECT_EQ(call(client(), "GET", top).body["entries"],
            json::array({entry(1, ada, "Ada L", 400), entry(2, bob, "abcdefghijklmnopqrstuvwx", 200)}));
}

TEST_P(BoardApi, LimitsRenamesPerPlayerApartFromPosts) {
  // At 0.001 per second an allowance takes 1000 s to earn one more, so nothing is refilled during
  // the test and its outcome does not hang on timing.
  start({"--rate", "0.001", "--burst", "2"});
  const Player ada = signIn(client(), "Ada"), bob = signIn(client(), "Bob");
  EXPECT_EQ(rename(client(), ada, ada.id, "A1").status, 200);
  EXPECT_EQ(rename(client(), ada, ada.id, "A2").status, 200);
  const Reply refused = rename(client(), ada, ada.id, "A3");
  EXPECT_EQ(refused.status, 429);
  // The text must speak of renames, so that this refusal is not mistaken for the limit on posts.
  EXPECT_NE(refused.body.value("error", "").find("renames"), std::string::npos) << refused.body.dump();
  // Her posts have their own allowance, and other players are not held back.
  EXPECT_EQ(post(client(), ada, 7).status, 200);
  EXPECT_EQ(rename(client(), bob, bob.id, "B1").status, 200);
  // A forged rename of Bob is refused before it counts against him.
  EXPECT_EQ(rename(client(), ada, bob.id, "B2").status, 403);
  // B1 took the first of Bob's two renames and this takes the second. Had the forged one counted,
  // it would be refused with 429.
  EXPECT_EQ(rename(client(), bob, bob.id, "B3").status, 200);
  // A2 is the last name that was accepted; the refused A3 must not have been stored.
  EXPECT_EQ(call(client(), "GET", std::string("/v1/boards/") + kBoard + "/players/" + std::to_string(ada.id)).body["name"], "A2");
}

// Each test above runs once with SQLite and once with Redis, and backendName makes the store part
// of the test's name. A new store joins the whole suite by being added to these values.
INSTANTIATE_TEST_SUITE_P(Stores, BoardApi, testing::Values(Backend::Sqlite, Backend::Redis), backendName);

}  // namespace
}  // namespace kip::board::test
