/*
 * Turns the command line into an Options value, or into one line saying why it cannot be used.
 * parseOptions walks the arguments once from left to right, filling a local Options that starts
 * from its header's defaults, and returns at the first argument it cannot accept, so a caller gets
 * either a checked set or a message. Rules that concern two options at once wait until the walk is
 * over, so the order of the flags does not matter to them. File, folder and program names and the
 * listen address are stored as given, checked only for being non-empty.
 */
#include "server/board/Options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "server/board/Checks.h"
#include "server/board/Cors.h"

namespace kip::board {

// The defaults are typed out by hand, so a change to kDefaultPort, kDefaultBoard or an initialiser
// in Options or ServerLimits has to be repeated here. The extern declaration in the header gives
// this constant external linkage; without it a namespace-scope const would be private to this
// file.
const char* const kUsage =
    "usage: kip-board [--db FILE | --store redis://HOST:PORT] [--listen ADDRESS] [--port N]\n"
    "                 [--board ID]... [--rate POSTS_PER_SECOND] [--burst POSTS]\n"
    "                 [--sign-ins PER_MINUTE] [--sign-in-burst N] [--threads N]\n"
    "                 [--max-connections N] [--max-per-address N] [--request-timeout SECONDS]\n"
    "                 [--verifier PROGRAM] [--verifiers N] [--stale SECONDS] [--worker] [--unverified]\n"
    "                 [--web DIR] [--allow-origin URL]...\n"
    "  --db FILE         SQLite file in WAL mode (default kip-board.sqlite)\n"
    "  --store URL       a Redis server shared by several kip-board processes\n"
    "  --listen ADDRESS  address to serve on (default 127.0.0.1)\n"
    "  --port N          port to serve on (default 8270; 0 picks a free one)\n"
    "  --board ID        a leaderboard to keep, 18 characters; repeatable (default KipWorldRanking001)\n"
    "  --rate, --burst   posts (and, apart, renames) each player may make per second, and at once\n"
    "                    (default 1 and 5)\n"
    "  --sign-ins, --sign-in-burst  sign-ins from one address per minute, and at once (default 10 and 60)\n"
    "  --threads N       requests served at once (default 64)\n"
    "  --max-connections N    connections open at once, in all (default 2048; more get 503)\n"
    "  --max-per-address N    connections open at once from one address (default 512)\n"
    "  --request-timeout S    seconds a client has to send a whole request (default 10)\n"
    "  --verifier PROGRAM     the replayer of posted games (default kip-verify beside kip-board)\n"
    "  --verifiers N          games replayed at once by this process (default 2; 0: none, workers do it)\n"
    "  --stale S              seconds after which a job a worker took is given to another (default 30)\n"
    "  --worker               only verify: take jobs from the --store shared with the services\n"
    "  --unverified           scores go on the board without a replay (never for a public board)\n"
    "  --web DIR         also serve the web build's files from DIR, so the page and its board share\n"
    "                    one origin\n"
    "  --allow-origin URL     a page origin (http[s]://HOST[:PORT]) that may call the API from\n"
    "                    elsewhere; repeatable (default: none)\n";

namespace {

// Accepts the text only when the whole of it is one number: from_chars stops at the first
// character it cannot use, so for "80x" `end` falls short of the text's end and the answer is
// false, although `out` already holds 80. Leading spaces, a leading '+' and values too large for
// Number fail too. With a double, "nan" does parse, which the callers' range checks have to
// handle.
template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// Most flags given twice keep the last value, since their branches assign; --board and
// --allow-origin insert into sets, so theirs add up and repeats merge.
std::variant<Options, std::string> parseOptions(int argc, const char* const* argv) {
  Options options;
  bool sawDb = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      // Only noted: the remaining arguments are still parsed, and an error among them is returned
      // instead of the options.
      options.help = true;
      continue;
    }
    // Switches without a value are dealt with before the lookup below, so the argument after them
    // is read as a flag of its own.
    if (flag == "--worker" || flag == "--unverified") {
      (flag == "--worker" ? options.worker : options.service.unverified) = true;
      continue;
    }
    // Checked before a value is asked for, so a misspelt last argument is reported as unknown
    // rather than as lacking a value. A name added here needs a branch below as well, or its value
    // would be consumed and silently dropped.
    static constexpr std::string_view kTakesValue[] = {"--db", "--store", "--listen", "--port", "--board", "--rate",
                                                       "--burst", "--sign-ins", "--sign-in-burst", "--threads",
                                                       "--max-connections", "--max-per-address",
                                                       "--request-timeout", "--verifier", "--verifiers", "--stale", "--web",
                                                       "--allow-origin"};
    if (std::find(std::begin(kTakesValue), std::end(kTakesValue), flag) == std::end(kTakesValue))
      return "unknown option " + std::string(flag) + " (--help lists them)";
    if (i + 1 >= argc) return "option " + std::string(flag) + " needs a value";
    // Moves past the value whatever it looks like: in "--db --port" the file name is "--port". The
    // flag is compared whole, so the form "--port=80" is an unknown option.
    const std::string_view value = argv[++i];
    const std::string shown = std::string(flag) + " '" + std::string(value) + "'";
    if (flag == "--db") {
      if (value.empty()) return "--db needs a file name";
      options.db = std::string(value);
      // options.db has a default and cannot tell whether the flag was given, which the check
      // against --store needs to know.
      sawDb = true;
    } else if (flag == "--store") {
      options.redis = parseRedisUrl(std::string(value));
      if (!options.redis) return shown + ": expected redis://HOST:PORT";
    } else if (flag == "--listen") {
      if (value.empty()) return "--listen needs an address";
      options.listen = std::string(value);
    } else if (flag == "--port") {
      if (!parseNumber(value, options.port) || options.port < 0 || options.port > 65535)
        return shown + ": expected a port from 0 to 65535";
    } else if (flag == "--board") {
      if (!isBoardId(value)) return shown + ": a leaderboard id is 18 letters, digits, '_' or '-'";
      options.service.boards.insert(std::string(value));
    } else if (flag == "--rate") {
      // Written as !(x > 0) and not x <= 0 because every comparison with NaN is false: this form
      // refuses "nan", the other would let it through.
      if (!parseNumber(value, options.service.postsPerSecond) ||
          !(options.service.postsPerSecond > 0))
        return shown + ": expected a positive number";
    } else if (flag == "--burst") {
      // RateLimiter takes a whole token for each action and caps a bucket at its burst, so a burst
      // of 0.5 would never let anything through.
      if (!parseNumber(value, options.service.postBurst) || !(options.service.postBurst >= 1))
        return shown + ": expected a number of at least 1";
    } else if (flag == "--sign-ins") {
      if (!parseNumber(value, options.service.signInsPerMinute) || !(options.service.signInsPerMinute > 0))
        return shown + ": expected a positive number";
    } else if (flag == "--sign-in-burst") {
      if (!parseNumber(value, options.service.signInBurst) || !(options.service.signInBurst >= 1))
        return shown + ": expected a number of at least 1";
    } else if (flag == "--threads") {
      if (!parseNumber(value, options.limits.threads) || options.limits.threads < 1 || options.limits.threads > 4096)
        return shown + ": expected a number from 1 to 4096";
    } else if (flag == "--max-connections") {
      if (!parseNumber(value, options.limits.maxConnections) || options.limits.maxConnections < 1 ||
          options.limits.maxConnections > 100000)
        return shown + ": expected a number from 1 to 100000";
    } else if (flag == "--max-per-address") {
      if (!parseNumber(value, options.limits.maxPerAddress) || options.limits.maxPerAddress < 1 ||
          options.limits.maxPerAddress > 100000)
        return shown + ": expected a number from 1 to 100000";
    } else if (flag == "--web") {
      if (value.empty()) return "--web needs a folder";
      options.web = std::string(value);
    } else if (flag == "--allow-origin") {
      const auto origin = CorsPolicy::normalOrigin(std::string(value));
      if (!origin) return shown + ": expected an origin such as https://example.com or http://127.0.0.1:8080";
      // The normalised origin is kept, not the text as typed, so two spellings that normalise
      // alike make one entry.
      options.allowedOrigins.insert(*origin);
    } else if (flag == "--request-timeout") {
      double seconds = 0;
      // The range is checked before the cast below, which keeps the product well within a long and
      // the timeout above zero; NaN fails both comparisons.
      if (!parseNumber(value, seconds) || !(seconds >= 0.1 && seconds <= 3600))
        return shown + ": expected a number of seconds from 0.1 to 3600";
      // Fractions of a millisecond are cut off: 2.5 becomes 2500 ms, 0.1234 becomes 123 ms.
      options.limits.requestTimeout = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    } else if (flag == "--verifier") {
      if (value.empty()) return "--verifier needs a program";
      options.verifier = std::string(value);
    } else if (flag == "--verifiers") {
      // Zero is valid here, as the replays may be left to workers; together with --worker it is
      // refused after the loop.
      if (!parseNumber(value, options.verifiers) || options.verifiers < 0 || options.verifiers > 256)
        return shown + ": expected a number from 0 to 256";
    } else if (flag == "--stale") {
      if (!parseNumber(value, options.staleSeconds) || !(options.staleSeconds >= 0.1 && options.staleSeconds <= 86400))
        return shown + ": expected a number of seconds from 0.1 to 86400";
    }
  }
  // From here on the checks look at pairs of options, which can only be judged once every argument
  // has been read.
  if (sawDb && options.redis) return "--db and --store name two stores; give one";
  if (options.worker && !options.redis) return "--worker takes jobs from a shared store: give --store redis://HOST:PORT";
  if (options.worker && options.verifiers < 1) return "--worker needs --verifiers of 1 or more";
  // Added only when no board was named. As an initial member of the set it would stay beside the
  // boards given with --board.
  if (options.service.boards.empty()) options.service.boards.insert(kDefaultBoard);
  return options;
}

}  // namespace kip::board
