#include "server/board/RedisStore.h"

#include <hiredis/hiredis.h>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <utility>

#include "server/board/Recordings.h"

namespace kip::board {
namespace {

// A script body written once for its own KEYS and ARGV, used again behind the checks, whose own
// keys and arguments come first: every KEYS[n] becomes KEYS[n + keys], every ARGV[n] ARGV[n + args].
// Done once at start-up, so the scripts Redis runs are as plain as if written out twice.
std::string shifted(const std::string& body, int keys, int args) {
  static const std::regex kIndex(R"((KEYS|ARGV)\[(\d+)\])");
  std::string out;
  auto last = body.cbegin();
  for (std::sregex_iterator it(body.cbegin(), body.cend(), kIndex), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    const bool isKey = m[1] == "KEYS";
    out += m[1].str() + "[" + std::to_string(std::stoi(m[2].str()) + (isKey ? keys : args)) + "]";
    last = m[0].second;
  }
  out.append(last, body.cend());
  return out;
}

// A player's best on a board is a field of the player's hash ("best:" and the board), read in the
// same HMGET as the token and the bucket: a post reads one hash and writes it once. An older
// kip-board kept it in the board's hash player -> member; a best found there moves over at the
// player's next post on the board (or verdict), so data stored before needs no conversion run.
// KEYS: the player's hash, the board's sorted set, the board's older best hash, its sequence.
// ARGV: the player, the order key of the new score, the player's field for its best here.
// In: best, that field as read (false when missing). Leaves member and improved, and in moved
// whether the best came from the board's hash; the caller writes the member to the player's hash
// when either is set, in the one HSET it makes anyway.
constexpr const char* kPostBody = R"lua(
local old, moved = best, false
if not old then
  old = redis.call('HGET', KEYS[3], ARGV[1])
  if old then
    redis.call('HDEL', KEYS[3], ARGV[1])
    moved = true
  end
end
local member = old
local improved = 0
if (not old) or ARGV[2] < string.sub(old, 1, 16) then
  local seq = redis.call('INCR', KEYS[4])
  member = ARGV[2] .. string.format('%016x', seq) .. ARGV[1]
  if old then redis.call('ZREM', KEYS[2], old) end
  redis.call('ZADD', KEYS[2], '0', member)
  improved = 1
end
)lua";

// After kPostBody, where nothing else is written to the player's hash.
constexpr const char* kKeepBest = "if improved == 1 or moved then redis.call('HSET', KEYS[1], ARGV[3], member) end\n";

// The count of members ahead of the player's score, after kPostBody.
constexpr const char* kAheadOfMember = "local ahead = redis.call('ZLEXCOUNT', KEYS[2], '-', '(' .. string.sub(member, 1, 16))\n";

const std::string kPostScript = std::string("local best = redis.call('HGET', KEYS[1], ARGV[3])\n") + kPostBody +
                                kKeepBest + kAheadOfMember + "return {member, ahead, improved}\n";

// KEYS: the player's hash, the board's sorted set, its older best hash. ARGV: the player's best
// field, the player. Returns {member, ahead, name} or nil.
constexpr const char* kStandingScript = R"lua(
local saved = redis.call('HMGET', KEYS[1], ARGV[1], 'name')
local member = saved[1] or redis.call('HGET', KEYS[3], ARGV[2])
if not member then return nil end
return {member, redis.call('ZLEXCOUNT', KEYS[2], '-', '(' .. string.sub(member, 1, 16)), saved[2]}
)lua";

// KEYS: the player's hash. ARGV: the new name. Returns 1 when the player exists; a player that
// does not is not created by the rename.
constexpr const char* kRenameScript = R"lua(
if redis.call('HEXISTS', KEYS[1], 'token') == 0 then return 0 end
redis.call('HSET', KEYS[1], 'name', ARGV[1])
return 1
)lua";

// A bucket is one number, the moment (in whole microseconds of Redis's clock) at which it will be
// full again: an action may be taken while that is at most burst - 1 actions' refill ahead, and
// taking one moves it on by one action's refill. The same allowance as counting tokens and the
// time of the last take, with half the fields to read, parse and write, and nothing to write on a
// refusal; whole numbers, so it is exact, and cheap for Lua to read and write. One action's refill
// is held to at least a microsecond (no bucket refills faster than a million actions a second)
// and to at most 10^15 (about 32 years), so the number stays whole and exact.
// ARGV[1], ARGV[2]: refill per second, burst. In: kept, the bucket as read (false when new).
// Leaves taken, and bucket, its text after the take.
constexpr const char* kBucketBody = R"lua(
local clock = redis.call('TIME')
local now = tonumber(clock[1]) * 1000000 + tonumber(clock[2])
local step = math.min(1e15, math.max(1, math.floor(1000000 / tonumber(ARGV[1]) + 0.5)))
local full = math.max(now, tonumber(kept) or now)
local taken = full - now <= (tonumber(ARGV[2]) - 1) * step
local bucket = string.format('%d', full + step)
)lua";

// KEYS: the hash that keeps the bucket. ARGV: refill per second, burst, the bucket's field, and
// "expire" for a hash of the bucket's own, which Redis may forget once the bucket would be full
// again. Returns 1 when an action was taken.
const std::string kBucketScript = std::string("local kept = redis.call('HGET', KEYS[1], ARGV[3])\n") + kBucketBody +
                                  R"lua(
if not taken then return 0 end
redis.call('HSET', KEYS[1], ARGV[3], bucket)
if ARGV[4] == 'expire' then redis.call('PEXPIRE', KEYS[1], math.ceil((full + step - now) / 1000) + 1000) end
return 1
)lua";

// KEYS: the recording's hash key, the post counter, the player's list of posts on the board, the
// verifiers' stream. ARGV: board, player, score, the recording (deflateRecording's), the prefix of
// post keys. The recording is kept compressed: with every write in the append-only file, and
// synced before the post is answered, its bytes are most of what a post costs Redis.
// A post and its job; a recording seen before is kept refused, not queued. Leaves id and state.
constexpr const char* kSubmitBody = R"lua(
local id = redis.call('INCR', KEYS[2])
local key = ARGV[5] .. id
local state, reason = 'pending', ''
if redis.call('SET', KEYS[1], id, 'NX') then
  redis.call('HSET', key, 'board', ARGV[1], 'player', ARGV[2], 'score', ARGV[3], 'state', state,
             'reason', reason, 'packed', ARGV[4])
  redis.call('XADD', KEYS[4], '*', 'post', id)
else
  state, reason = 'refused', 'this game was posted before'
  redis.call('HSET', key, 'board', ARGV[1], 'player', ARGV[2], 'score', ARGV[3], 'state', state,
             'reason', reason)
end
redis.call('LPUSH', KEYS[3], id)
redis.call('LTRIM', KEYS[3], 0, 99)
)lua";

// A post and its job in one round trip.
const std::string kSubmitScript = std::string(kSubmitBody) + "return {id, state}\n";

// KEYS: the post, then kPostBody's four. ARGV: 1 for verified, the reason, then kPostBody's
// three. Returns 1 when the post was pending: the verdict is given once, whoever gives it again.
const std::string kFinishScript = R"lua(
if redis.call('HGET', KEYS[1], 'state') ~= 'pending' then return 0 end
redis.call('HDEL', KEYS[1], 'recording', 'packed')
if ARGV[1] ~= '1' then
  redis.call('HSET', KEYS[1], 'state', 'refused', 'reason', ARGV[2])
  return 1
end
redis.call('HSET', KEYS[1], 'state', 'verified')
local best = redis.call('HGET', KEYS[2], ARGV[5])
)lua" + shifted(kPostBody, 1, 2) + shifted(kKeepBest, 1, 2) + "return 1\n";

// The checks before every write a player makes, in front of the script that writes: the
// player's token (its hash), then a take from the player's bucket (kBucketBody), both fields of
// the player's hash read in one HMGET with `alsoRead`, what the write needs from that hash; either
// refusal ends the script before it writes anything. Leaves saved (the fields read) and bucket,
// which the write stores in the player's hash.
// KEYS[1]: the player. ARGV[1..4]: the token's hash, refill per second, burst, the bucket's field.
std::string writeChecks(const std::string& alsoRead) {
  return "local saved = redis.call('HMGET', KEYS[1], 'token', ARGV[4]" + alsoRead + ")\n" +
         "if saved[1] ~= ARGV[1] then return {'notown'} end\nlocal kept = saved[2]\n" + shifted(kBucketBody, 0, 1) +
         "if not taken then return {'toomany'} end\n";
}

// A post and its checks in one script, one round trip: the checks, then the post (kPostBody),
// whose keys begin with the player's hash, as the checks' do.
// KEYS: kPostBody's four. ARGV: the token's hash, refill per second, burst, the bucket's field,
// then kPostBody's three.
const std::string kCheckedPostScript = writeChecks(", ARGV[7]") + "local best = saved[3]\n" + shifted(kPostBody, 0, 4) + R"lua(
if improved == 1 or moved then
  redis.call('HSET', KEYS[1], ARGV[4], bucket, ARGV[7], member)
else
  redis.call('HSET', KEYS[1], ARGV[4], bucket)
end
)lua" + shifted(kAheadOfMember, 0, 4) + "return {'ok', member, ahead, improved}\n";

// The checks before a post that waits for its verifier (kSubmitBody).
// KEYS: the player, then kSubmitBody's four. ARGV: the token's hash, refill per second, burst,
// the bucket's field, then kSubmitBody's five.
const std::string kCheckedSubmitScript = writeChecks("") + "redis.call('HSET', KEYS[1], ARGV[4], bucket)\n" +
                                         shifted(kSubmitBody, 1, 4) + "return {'ok', id, state}\n";

}  // namespace

// A script and its digest: sent by digest (EVALSHA), the text going only when Redis does not
// have it yet (first use, or after Redis restarted with an empty script cache).
struct LuaScript {
  explicit LuaScript(std::string source) : text(std::move(source)) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
      throw std::runtime_error("SHA-1 failed");
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
      sha.push_back(kDigits[digest[i] >> 4]);
      sha.push_back(kDigits[digest[i] & 0xf]);
    }
  }
  std::string text;
  std::string sha;
};

namespace {

const LuaScript kPost(kPostScript), kStanding(kStandingScript), kRename(kRenameScript), kBucket(kBucketScript),
    kSubmit(kSubmitScript), kFinish(kFinishScript), kCheckedPost(kCheckedPostScript),
    kCheckedSubmit(kCheckedSubmitScript);

constexpr const char* kVerifierGroup = "verifiers";

constexpr std::size_t kKeyWidth = 16;  // hex digits of the order key and of the sequence


std::int64_t toInteger(const std::string& text, const char* what) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw StoreError(std::string("redis: unexpected ") + what + " '" + text + "'");
  return value;
}

std::string replyText(const redisReply* reply) {
  return reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
             ? std::string(reply->str, reply->len)
             : std::string();
}

// A member is order key, sequence, player id; the score comes back from the order key.
struct Member {
  std::int64_t score = 0;
  std::int64_t player = 0;
};
Member decodeMember(const std::string& member) {
  if (member.size() <= 2 * kKeyWidth) throw StoreError("redis: malformed board member");
  std::uint64_t inverted = 0;
  const char* begin = member.data();
  const auto [end, error] = std::from_chars(begin, begin + kKeyWidth, inverted, 16);
  if (error != std::errc() || end != begin + kKeyWidth || inverted > INT64_MAX)
    throw StoreError("redis: malformed board member");
  return {INT64_MAX - static_cast<std::int64_t>(inverted),
          toInteger(member.substr(2 * kKeyWidth), "player id")};
}

}  // namespace

std::optional<RedisAddress> parseRedisUrl(const std::string& url) {
  constexpr std::string_view kScheme = "redis://";
  if (url.rfind(kScheme, 0) != 0) return std::nullopt;
  std::string rest = url.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  RedisAddress address;
  const auto colon = rest.rfind(':');
  address.host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
      return std::nullopt;
    address.port = value;
  }
  if (address.host.empty() || address.host.find_first_of("/@?#") != std::string::npos)
    return std::nullopt;
  return address;
}

// One connection, used by one thread at a time. It goes back to the pool only when its last
// exchange ended cleanly: every command sent was answered and read, and nothing failed. One that
// timed out, failed or was left mid-exchange by an exception may still have an answer on its way,
// which the next borrower would take for its own; it is closed instead, and the next borrower
// connects afresh.
class RedisStore::Connection {
 public:
  Connection(RedisStore& store, redisContext* context, bool pooled)
      : store_(store), context_(context), pooled_(pooled) {}
  ~Connection() {
    if (context_ == nullptr) return;
    if (!clean_ || context_->err != 0) {
      redisFree(context_);
      return;
    }
    std::lock_guard lock(store_.mutex_);
    store_.idle_.push_back(context_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one command given as separate arguments (never formatted into a command line, so no
  // value can change the command); throws on a connection or command error.
  Reply run(const std::vector<std::string>& arguments) {
    return std::move(runAll({arguments}).front());
  }

  // Several commands sent together and answered together: one round trip. A connection taken
  // from the pool may have died while it waited (Redis restarted); then the commands go once
  // more on a fresh one. Every command of this store may run twice without harm: a post keeps the
  // best score, and a repeated INCR only skips a player id.
  std::vector<Reply> runAll(const std::vector<std::vector<std::string>>& commands) {
    try {
      return sendAll(commands);
    } catch (const StoreError&) {
      const bool ioFailure = context_->err == REDIS_ERR_IO || context_->err == REDIS_ERR_EOF;
      if (!pooled_ || !ioFailure) throw;
      redisFree(context_);
      context_ = nullptr;
      context_ = store_.connect();
      pooled_ = false;
      return sendAll(commands);
    }
  }

 private:
  std::vector<Reply> sendAll(const std::vector<std::vector<std::string>>& commands) {
    clean_ = false;
    for (const auto& arguments : commands) {
      std::vector<const char*> pointers;
      std::vector<std::size_t> lengths;
      for (const auto& argument : arguments) {
        pointers.push_back(argument.data());
        lengths.push_back(argument.size());
      }
      if (redisAppendCommandArgv(context_, static_cast<int>(arguments.size()), pointers.data(),
                                 lengths.data()) != REDIS_OK)
        throw StoreError(std::string("redis: ") + context_->errstr);
    }
    std::vector<Reply> replies;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      void* raw = nullptr;
      if (redisGetReply(context_, &raw) != REDIS_OK || raw == nullptr)
        throw StoreError(std::string("redis: ") + context_->errstr);
      replies.emplace_back(static_cast<redisReply*>(raw));
    }
    for (const Reply& reply : replies) {
      if (reply->type == REDIS_REPLY_ERROR)
        throw StoreError("redis: " + std::string(reply->str, reply->len));
    }
    clean_ = true;
    return replies;
  }

  RedisStore& store_;
  redisContext* context_;
  bool pooled_;
  bool clean_ = true;  // no exchange begun, or the last one answered in full without error
};

RedisStore::RedisStore(RedisAddress address, std::string keyPrefix, std::chrono::milliseconds timeout, int lanes)
    : address_(std::move(address)),
      prefix_(std::move(keyPrefix)),
      timeout_(timeout),
      pipeline_([this] { return connect(); }, timeout, lanes) {
  Connection connection = borrow();
  const Reply pong = connection.run({"PING"});
  if (replyText(pong.get()) != "PONG") throw StoreError("redis: PING was not answered");
  // The verifiers' consumer group, made once by whichever process comes first.
  try {
    connection.run({"XGROUP", "CREATE", prefix_ + "verify", kVerifierGroup, "0", "MKSTREAM"});
  } catch (const StoreError& e) {
    if (std::string(e.what()).find("BUSYGROUP") == std::string::npos) throw;
  }
}

Reply RedisStore::call(const std::vector<std::string>& arguments) { return std::move(callAll({arguments}).front()); }

std::vector<Reply> RedisStore::callAll(const std::vector<std::vector<std::string>>& commands) {
  std::vector<Reply> replies = pipeline_.run(commands);
  for (const Reply& reply : replies)
    if (reply->type == REDIS_REPLY_ERROR) throw StoreError("redis: " + std::string(reply->str, reply->len));
  return replies;
}

Reply RedisStore::eval(const LuaScript& script, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"EVALSHA", script.sha});
  Reply reply = std::move(pipeline_.run({arguments}).front());
  if (reply->type == REDIS_REPLY_ERROR && std::string_view(reply->str, reply->len).starts_with("NOSCRIPT")) {
    arguments[0] = "EVAL";
    arguments[1] = script.text;
    reply = std::move(pipeline_.run({arguments}).front());
  }
  if (reply->type == REDIS_REPLY_ERROR) throw StoreError("redis: " + std::string(reply->str, reply->len));
  return reply;
}

RedisStore::~RedisStore() {
  for (redisContext* context : idle_) redisFree(context);
}

std::string RedisStore::describe() const {
  return "redis " + address_.host + ":" + std::to_string(address_.port);
}

redisContext* RedisStore::connect() const {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count();
  const timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  redisContext* context = redisConnectWithTimeout(address_.host.c_str(), address_.port, timeout);
  if (context == nullptr) throw StoreError("redis: out of memory");
  if (context->err != 0) {
    std::string reason = context->errstr;
    redisFree(context);
    throw StoreError("redis " + address_.host + ":" + std::to_string(address_.port) + ": " + reason);
  }
  redisSetTimeout(context, timeout);
  return context;
}

RedisStore::Connection RedisStore::borrow() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      redisContext* context = idle_.back();
      idle_.pop_back();
      return Connection(*this, context, true);
    }
  }
  return Connection(*this, connect(), false);
}

std::string RedisStore::boardKey(const std::string& board, const char* part) const {
  return prefix_ + "board:{" + board + "}:" + part;
}

std::string RedisStore::playerKey(std::int64_t id) const {
  return prefix_ + "player:" + std::to_string(id);
}

std::string RedisStore::orderKey(std::int64_t score) {
  char text[kKeyWidth + 1];
  std::snprintf(text, sizeof text, "%016" PRIx64,
                static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(score));
  return text;
}

std::string RedisStore::bestField(const std::string& board) { return "best:" + board; }

// A bucket the service names for a player ("post:12", "name:12") is a field of that player's
// hash ("bucket:post"), read and written with the player's token. Any other name has a hash of its
// own under "limits:". The strings an older kip-board kept under "bucket:" are never read: each
// expires on its own within seconds, the player's allowance starting full meanwhile.
RedisStore::BucketPlace RedisStore::bucketPlace(const std::string& bucket) const {
  const auto colon = bucket.find(':');
  std::int64_t player = 0;
  if (colon != std::string::npos && colon > 0 && colon + 1 < bucket.size() && bucket[colon + 1] != '0' &&
      bucket.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    const auto [end, error] = std::from_chars(bucket.data() + colon + 1, bucket.data() + bucket.size(), player);
    if (error == std::errc() && end == bucket.data() + bucket.size())
      return {playerKey(player), "bucket:" + bucket.substr(0, colon), player};
  }
  return {prefix_ + "limits:" + bucket, "due", 0};
}

bool RedisStore::takeFromBucket(const std::string& key, double perSecond, double burst) {
  char rate[32], size[32];
  std::snprintf(rate, sizeof rate, "%.17g", perSecond);
  std::snprintf(size, sizeof size, "%.17g", burst);
  const BucketPlace place = bucketPlace(key);
  const Reply taken = eval(kBucket, {"1", place.key, rate, size, place.field, place.player == 0 ? "expire" : "keep"});
  return taken->type == REDIS_REPLY_INTEGER && taken->integer == 1;
}

std::int64_t RedisStore::addPlayer(const std::string& name, const std::string& tokenHash) {
  const Reply next = call({"INCR", prefix_ + "players:next"});
  if (next->type != REDIS_REPLY_INTEGER) throw StoreError("redis: INCR gave no number");
  const std::int64_t id = next->integer;
  call({"HSET", playerKey(id), "name", name, "token", tokenHash});
  return id;
}

std::optional<PlayerRecord> RedisStore::findPlayer(std::int64_t id) {
  const Reply fields = call({"HMGET", playerKey(id), "name", "token"});
  if (fields->type != REDIS_REPLY_ARRAY || fields->elements != 2 ||
      fields->element[1]->type != REDIS_REPLY_STRING)
    return std::nullopt;
  return PlayerRecord{id, replyText(fields->element[0]), replyText(fields->element[1])};
}

bool RedisStore::renamePlayer(std::int64_t id, const std::string& name) {
  // The boards hold player ids only and look names up when read, so one write renames the
  // player everywhere.
  const Reply renamed = eval(kRename, {"1", playerKey(id), name});
  return renamed->type == REDIS_REPLY_INTEGER && renamed->integer == 1;
}

PostOutcome RedisStore::postScore(const std::string& board, std::int64_t player,
                                  std::int64_t score) {
  const Reply result = eval(kPost, {"4", playerKey(player), boardKey(board, "rank"), boardKey(board, "best"),
                                    boardKey(board, "seq"), std::to_string(player), orderKey(score), bestField(board)});
  if (result->type != REDIS_REPLY_ARRAY || result->elements != 3)
    throw StoreError("redis: unexpected answer to a post");
  const Member member = decodeMember(replyText(result->element[0]));
  return {member.score, 1 + result->element[1]->integer, result->element[2]->integer == 1};
}

std::vector<Standing> RedisStore::top(const std::string& board, int n) {
  const Reply members =
      call({"ZRANGE", boardKey(board, "rank"), "0", std::to_string(n - 1)});
  std::vector<Standing> standings;
  if (members->type != REDIS_REPLY_ARRAY) return standings;
  for (std::size_t i = 0; i < members->elements; ++i) {
    const Member member = decodeMember(replyText(members->element[i]));
    standings.push_back({member.player, {}, member.score, 0});
  }
  // Names are per player, in other slots than the board: one command each, sent together.
  std::vector<std::vector<std::string>> lookups;
  for (const auto& standing : standings) lookups.push_back({"HGET", playerKey(standing.player), "name"});
  if (!lookups.empty()) {
    const std::vector<Reply> names = callAll(lookups);
    for (std::size_t i = 0; i < standings.size(); ++i) standings[i].name = replyText(names[i].get());
  }
  assignRanks(standings);
  return standings;
}

std::optional<Standing> RedisStore::standing(const std::string& board, std::int64_t player) {
  const Reply result = eval(kStanding, {"3", playerKey(player), boardKey(board, "rank"), boardKey(board, "best"),
                                        bestField(board), std::to_string(player)});
  if (result->type != REDIS_REPLY_ARRAY || result->elements != 3) return std::nullopt;
  const Member member = decodeMember(replyText(result->element[0]));
  return Standing{player, replyText(result->element[2]), member.score, 1 + result->element[1]->integer};
}

}  // namespace kip::board

namespace kip::board {

std::string RedisStore::postKey(std::int64_t post) const { return prefix_ + "post:" + std::to_string(post); }

PostRecord RedisStore::submitPost(const std::string& board, std::int64_t player, std::int64_t score,
                                  const std::string& recordingHash, const std::string& recording) {
  const Reply result = eval(kSubmit, {"4", prefix_ + "recording:" + recordingHash,
                                       prefix_ + "posts:next", boardKey(board, "posts:") + std::to_string(player),
                                       prefix_ + "verify", board, std::to_string(player), std::to_string(score),
                                       deflateRecording(recording), prefix_ + "post:"});
  if (result->type != REDIS_REPLY_ARRAY || result->elements != 2 || result->element[0]->type != REDIS_REPLY_INTEGER)
    throw StoreError("redis: unexpected answer to a post");
  PostRecord post{result->element[0]->integer, board, player, score, PostState::Pending, {}, {}};
  if (replyText(result->element[1]) == "refused") {
    post.state = PostState::Refused;
    post.reason = "this game was posted before";
  }
  return post;
}

PostRecord RedisStore::refusePost(const std::string& board, std::int64_t player, std::int64_t score,
                                  const std::string& reason) {
  const Reply next = call({"INCR", prefix_ + "posts:next"});
  if (next->type != REDIS_REPLY_INTEGER) throw StoreError("redis: INCR gave no number");
  const std::int64_t id = next->integer;
  const std::string list = boardKey(board, "posts:") + std::to_string(player);
  callAll({{"HSET", postKey(id), "board", board, "player", std::to_string(player), "score",
                      std::to_string(score), "state", "refused", "reason", reason},
                     {"LPUSH", list, std::to_string(id)},
                     {"LTRIM", list, "0", "99"}});
  return {id, board, player, score, PostState::Refused, reason, {}};
}

std::optional<PostRecord> RedisStore::findPost(std::int64_t id) {
  const Reply f =
      call({"HMGET", postKey(id), "board", "player", "score", "state", "reason", "recording", "packed"});
  if (f->type != REDIS_REPLY_ARRAY || f->elements != 7 || f->element[0]->type != REDIS_REPLY_STRING)
    return std::nullopt;
  const std::string state = replyText(f->element[3]);
  // Kept compressed since posts carry it so; a post kept before that holds the plain text.
  std::string recording = replyText(f->element[5]);
  if (f->element[6]->type == REDIS_REPLY_STRING) {
    std::string problem;
    auto text = inflateRecording(replyText(f->element[6]), problem);
    if (!text) throw DamagedRecording("redis: the recording kept for post " + std::to_string(id) + ": " + problem);
    recording = std::move(*text);
  }
  return PostRecord{id,
                    replyText(f->element[0]),
                    toInteger(replyText(f->element[1]), "player id"),
                    toInteger(replyText(f->element[2]), "score"),
                    state == "verified"  ? PostState::Verified
                    : state == "refused" ? PostState::Refused
                                         : PostState::Pending,
                    replyText(f->element[4]),
                    std::move(recording)};
}

bool RedisStore::finishPost(std::int64_t id, bool verified, const std::string& reason) {
  // Where the score goes, without the recording: the verifier has just read it.
  const Reply f = call({"HMGET", postKey(id), "board", "player", "score", "state"});
  if (f->type != REDIS_REPLY_ARRAY || f->elements != 4 || f->element[0]->type != REDIS_REPLY_STRING ||
      replyText(f->element[3]) != "pending")
    return false;
  const std::string board = replyText(f->element[0]);
  const std::int64_t player = toInteger(replyText(f->element[1]), "player id");
  const std::int64_t score = toInteger(replyText(f->element[2]), "score");
  const Reply done = eval(kFinish, {"5", postKey(id), playerKey(player), boardKey(board, "rank"), boardKey(board, "best"),
                                    boardKey(board, "seq"), verified ? "1" : "0", reason, std::to_string(player),
                                    orderKey(score), bestField(board)});
  return done->type == REDIS_REPLY_INTEGER && done->integer == 1;
}

std::vector<PostRecord> RedisStore::recentPosts(const std::string& board, std::int64_t player, int n) {
  const Reply ids = call({"LRANGE", boardKey(board, "posts:") + std::to_string(player), "0",
                                    std::to_string(n - 1)});
  std::vector<PostRecord> posts;
  if (ids->type != REDIS_REPLY_ARRAY) return posts;
  std::vector<std::vector<std::string>> reads;
  std::vector<std::int64_t> order;
  for (std::size_t i = 0; i < ids->elements; ++i) {
    order.push_back(toInteger(replyText(ids->element[i]), "post id"));
    reads.push_back({"HMGET", postKey(order.back()), "score", "state", "reason"});
  }
  if (reads.empty()) return posts;
  const std::vector<Reply> fields = callAll(reads);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const redisReply* f = fields[i].get();
    if (f->type != REDIS_REPLY_ARRAY || f->elements != 3 || f->element[0]->type != REDIS_REPLY_STRING) continue;
    const std::string state = replyText(f->element[1]);
    posts.push_back({order[i], board, player, toInteger(replyText(f->element[0]), "score"),
                     state == "verified"  ? PostState::Verified
                     : state == "refused" ? PostState::Refused
                                          : PostState::Pending,
                     replyText(f->element[2]),
                     {}});
  }
  return posts;
}

namespace {
// [id, [field, value, ...]] of a stream entry: the job it holds.
std::optional<Job> jobOf(const redisReply* entry) {
  if (!entry || entry->type != REDIS_REPLY_ARRAY || entry->elements != 2) return std::nullopt;
  const redisReply* fields = entry->element[1];
  if (!fields || fields->type != REDIS_REPLY_ARRAY) return std::nullopt;
  for (std::size_t i = 0; i + 1 < fields->elements; i += 2)
    if (replyText(fields->element[i]) == "post")
      return Job{toInteger(replyText(fields->element[i + 1]), "post id"), replyText(entry->element[0])};
  return std::nullopt;
}
}  // namespace

std::optional<Job> RedisStore::takeJob(const std::string& worker, std::chrono::milliseconds wait,
                                       std::chrono::milliseconds stale) {
  Connection connection = borrow();
  const std::string stream = prefix_ + "verify";
  // A job left by a worker that died first: idle past `stale`, it goes to this one.
  const Reply claimed = connection.run({"XAUTOCLAIM", stream, kVerifierGroup, worker, std::to_string(stale.count()),
                                        "0-0", "COUNT", "1"});
  if (claimed->type == REDIS_REPLY_ARRAY && claimed->elements >= 2 && claimed->element[1]->type == REDIS_REPLY_ARRAY &&
      claimed->element[1]->elements > 0)
    if (auto job = jobOf(claimed->element[1]->element[0])) return job;
  // Then a new one, waiting for it at most `wait` (kept under the connection's own time limit).
  const auto block = std::min(wait, timeout_ / 2);
  const Reply read = connection.run({"XREADGROUP", "GROUP", kVerifierGroup, worker, "COUNT", "1", "BLOCK",
                                     std::to_string(block.count()), "STREAMS", stream, ">"});
  if (read->type != REDIS_REPLY_ARRAY || read->elements == 0) return std::nullopt;
  const redisReply* streamReply = read->element[0];
  if (streamReply->type != REDIS_REPLY_ARRAY || streamReply->elements != 2) return std::nullopt;
  const redisReply* entries = streamReply->element[1];
  if (entries->type != REDIS_REPLY_ARRAY || entries->elements == 0) return std::nullopt;
  return jobOf(entries->element[0]);
}

void RedisStore::jobDone(const Job& job) {
  const std::string stream = prefix_ + "verify";
  callAll({{"XACK", stream, kVerifierGroup, job.id}, {"XDEL", stream, job.id}});
}

}  // namespace kip::board

namespace kip::board {

namespace {
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}
WriteRefusal refusalOf(const redisReply* reply) {
  if (reply->type != REDIS_REPLY_ARRAY || reply->elements == 0) throw StoreError("redis: unexpected answer to a post");
  const std::string word = replyText(reply->element[0]);
  return word == "notown" ? WriteRefusal::NotOwn : word == "toomany" ? WriteRefusal::TooMany : WriteRefusal::None;
}
}  // namespace

WriteRefusal RedisStore::checkedPostScore(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                          Limiter& limiter, const std::string& bucket, std::int64_t score,
                                          PostOutcome& outcome) {
  auto* shared = dynamic_cast<RedisRateLimiter*>(&limiter);
  const BucketPlace place = bucketPlace(bucket);
  if (!shared || &shared->store() != this || place.player != player)
    return BoardStore::checkedPostScore(board, player, tokenHash, limiter, bucket, score, outcome);
  const Reply result = eval(kCheckedPost, {"4", playerKey(player), boardKey(board, "rank"), boardKey(board, "best"),
                                           boardKey(board, "seq"), tokenHash, number(shared->perSecond()),
                                           number(shared->burst()), place.field, std::to_string(player),
                                           orderKey(score), bestField(board)});
  const WriteRefusal refusal = refusalOf(result.get());
  if (refusal != WriteRefusal::None) return refusal;
  if (result->elements != 4) throw StoreError("redis: unexpected answer to a post");
  const Member member = decodeMember(replyText(result->element[1]));
  outcome = {member.score, 1 + result->element[2]->integer, result->element[3]->integer == 1};
  return refusal;
}

WriteRefusal RedisStore::checkedSubmitPost(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                           Limiter& limiter, const std::string& bucket, std::int64_t score,
                                           const std::string& recordingHash, const std::string& recording,
                                           const std::string& packed, PostRecord& post) {
  auto* shared = dynamic_cast<RedisRateLimiter*>(&limiter);
  const BucketPlace place = bucketPlace(bucket);
  if (!shared || &shared->store() != this || place.player != player)
    return BoardStore::checkedSubmitPost(board, player, tokenHash, limiter, bucket, score, recordingHash, recording,
                                         packed, post);
  const Reply result = eval(kCheckedSubmit, {"5", playerKey(player), prefix_ + "recording:" + recordingHash, prefix_ + "posts:next", boardKey(board, "posts:") + std::to_string(player),
       prefix_ + "verify", tokenHash, number(shared->perSecond()), number(shared->burst()), place.field, board,
       std::to_string(player), std::to_string(score), packed.empty() ? deflateRecording(recording) : packed, prefix_ + "post:"});
  const WriteRefusal refusal = refusalOf(result.get());
  if (refusal != WriteRefusal::None) return refusal;
  if (result->elements != 3 || result->element[1]->type != REDIS_REPLY_INTEGER)
    throw StoreError("redis: unexpected answer to a post");
  post = PostRecord{result->element[1]->integer, board, player, score, PostState::Pending, {}, {}};
  if (replyText(result->element[2]) == "refused") {
    post.state = PostState::Refused;
    post.reason = "this game was posted before";
  }
  return refusal;
}

}  // namespace kip::board
