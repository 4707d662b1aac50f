// Our own small mutation driver for the fuzz targets, used when they are not built with
// libFuzzer (the ordinary g++ build). It feeds a target's seed files, then mutants of them, to the
// target's LLVMFuzzerTestOneInput, the entry point libFuzzer calls too, so one target source
// serves both. It has no coverage feedback: it is for short, repeatable runs in the test suite
// and for long runs where clang is not at hand. A crash, a sanitizer report or an input that runs
// longer than --timeout leaves that input in --artifacts, to be replayed by naming the file.
//
//   kip_fuzz_NAME [--runs N] [--seconds S] [--seed N] [--max-len N] [--timeout S]
//                 [--dict FILE] [--artifacts DIR] PATH...
//
// PATH is a file (one input) or a folder (every file in it). --runs 0 runs the given inputs only;
// --runs -1 runs until --seconds have passed (or for ever).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIP_HAVE_SANITIZER_CALLBACK 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KIP_HAVE_SANITIZER_CALLBACK 1
#endif
#ifdef KIP_HAVE_SANITIZER_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {
namespace fs = std::filesystem;

using Bytes = std::string;

// ---------------------------------------------------------------- the input under way

// Kept where a signal handler can reach it without allocating.
const char* gCurrentData = nullptr;
std::size_t gCurrentSize = 0;
std::string gArtifacts = ".";
char gCrashPath[4096];
char gTimeoutPath[4096];

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void saveCurrent(const char* path, const char* what) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    writeAll(fd, gCurrentData ? gCurrentData : "", gCurrentData ? gCurrentSize : 0);
    ::close(fd);
  }
  writeAll(2, "kip fuzz: ", 10);
  writeAll(2, what, std::strlen(what));
  writeAll(2, "; the input is in ", 18);
  writeAll(2, path, std::strlen(path));
  writeAll(2, "\n", 1);
}

void onDeath() { saveCurrent(gCrashPath, "the target crashed"); }

void onSignal(int sig) {
  if (sig == SIGALRM) {
    saveCurrent(gTimeoutPath, "an input ran longer than the timeout");
  } else {
    onDeath();
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig == SIGALRM ? SIGABRT : sig);
}

void installHandlers() {
  const std::string crash = gArtifacts + "/crash-input";
  const std::string timeout = gArtifacts + "/timeout-input";
  std::snprintf(gCrashPath, sizeof gCrashPath, "%s", crash.c_str());
  std::snprintf(gTimeoutPath, sizeof gTimeoutPath, "%s", timeout.c_str());
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGALRM}) ::signal(sig, onSignal);
#ifdef KIP_HAVE_SANITIZER_CALLBACK
  // A sanitizer ends the process itself, without a signal we could catch.
  __sanitizer_set_death_callback(onDeath);
#endif
}

int runOne(const Bytes& input, unsigned timeoutSeconds) {
  gCurrentData = input.data();
  gCurrentSize = input.size();
  if (timeoutSeconds) ::alarm(timeoutSeconds);
  // A copy of exactly the input's size, so that reading past its end is caught by the sanitizer.
  std::vector<std::uint8_t> copy(input.begin(), input.end());
  const int result = LLVMFuzzerTestOneInput(copy.data(), copy.size());
  if (timeoutSeconds) ::alarm(0);
  gCurrentData = nullptr;
  return result;
}

// ---------------------------------------------------------------- mutation

// Values that have found faults before in games' data: the edges of float and int, the
// non-numbers, and the characters that open and close structure.
const std::vector<Bytes> kBuiltinTokens = {
    "0",  "-0", "1",   "-1",   "1e39", "-1e39",      "3e38",       "1e-45",       "1e300", "1e-300",
    "nan", "inf", "-inf", "2147483647", "2147483648", "-2147483649", "9223372036854775807",
    "18446744073709551616", "0.0000001", "1e10", "\"", "\\", "\n", "\r\n", "\t", " ", "#", Bytes(1, '\0'), "[", "]",
    "{", "}", ",", ":", "null", "true", "false", "\"\"", "[]", "{}", "\xff", "\xc3\xa9",
};

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::size_t maxLen, std::vector<Bytes> tokens)
      : rng_(seed), maxLen_(maxLen), tokens_(std::move(tokens)) {}

  Bytes mutate(const Bytes& base, const std::vector<Bytes>& pool) {
    Bytes b = base;
    const int rounds = 1 + static_cast<int>(below(8));
    for (int i = 0; i < rounds; ++i) once(b, pool);
    if (b.size() > maxLen_) b.resize(maxLen_);
    return b;
  }

  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::size_t at(const Bytes& b) { return below(b.size() + 1); }

  // A run of digits (with its sign and decimal point) at or after a random place.
  bool findNumber(const Bytes& b, std::size_t& start, std::size_t& length) {
    if (b.empty()) return false;
    const std::size_t from = below(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
      const std::size_t p = (from + i) % b.size();
      if (!std::isdigit(static_cast<unsigned char>(b[p]))) continue;
      std::size_t s = p, e = p;
      while (s > 0 && std::strchr("0123456789.-+eE", b[s - 1])) --s;
      while (e < b.size() && std::strchr("0123456789.-+eE", b[e])) ++e;
      start = s;
      length = e - s;
      return true;
    }
    return false;
  }

  void once(Bytes& b, const std::vector<Bytes>& pool) {
    switch (below(11)) {
      case 0:  // flip a bit
        if (!b.empty()) b[below(b.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:  // any byte
        if (!b.empty()) b[below(b.size())] = static_cast<char>(below(256));
        break;
      case 2: {  // drop a range
        if (b.empty()) break;
        const std::size_t s = below(b.size());
        b.erase(s, 1 + below(std::min<std::size_t>(b.size() - s, 64)));
        break;
      }
      case 3: {  // repeat a range, sometimes many times (deep nesting, long names)
        if (b.empty()) break;
        const std::size_t s = below(b.size());
        const Bytes piece = b.substr(s, 1 + below(std::min<std::size_t>(b.size() - s, 32)));
        const std::size_t times = below(4) == 0 ? 1 + below(2000) : 1 + below(4);
        Bytes many;
        for (std::size_t i = 0; i < times && many.size() < maxLen_; ++i) many += piece;
        b.insert(at(b), many);
        break;
      }
      case 4:
      case 5:  // a token where a value might be
        b.insert(at(b), tokens_[below(tokens_.size())]);
        break;
      case 6: {  // a number replaced by a token
        std::size_t s = 0, n = 0;
        if (findNumber(b, s, n)) b.replace(s, n, tokens_[below(tokens_.size())]);
        break;
      }
      case 7: {  // a piece of another input
        if (pool.empty()) break;
        const Bytes& other = pool[below(pool.size())];
        if (other.empty()) break;
        const std::size_t s = below(other.size());
        b.insert(at(b), other.substr(s, 1 + below(other.size() - s)));
        break;
      }
      case 8:  // cut short
        b.resize(below(b.size() + 1));
        break;
      case 9: {  // a few random bytes
        const std::size_t n = 1 + below(8);
        Bytes r;
        for (std::size_t i = 0; i < n; ++i) r += static_cast<char>(below(256));
        b.insert(at(b), r);
        break;
      }
      default: {  // swap two bytes
        if (b.size() < 2) break;
        std::swap(b[below(b.size())], b[below(b.size())]);
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::size_t maxLen_;
  std::vector<Bytes> tokens_;
};

// ---------------------------------------------------------------- files

bool readFile(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// libFuzzer's dictionary format: one "token" a line, optionally name="token", with \\, \" and \xNN.
bool readDictionary(const fs::path& path, std::vector<Bytes>& tokens) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] != '\\' || i + 1 >= close) {
        token += line[i];
        continue;
      }
      const char c = line[++i];
      if (c == 'x' && i + 2 < close) {
        token += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        token += c;
      }
    }
    tokens.push_back(token);
  }
  return true;
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "kip fuzz: %s\nusage: [--runs N] [--seconds S] [--seed N] [--max-len N] [--timeout S] [--dict FILE]"
               " [--artifacts DIR] PATH...\n",
               why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  long long runs = 2000;
  double seconds = 0;
  std::uint64_t seed = 1;
  std::size_t maxLen = 1 << 16;
  unsigned timeout = 20;
  std::vector<Bytes> tokens = kBuiltinTokens;
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--runs") runs = std::stoll(value());
      else if (a == "--seconds") seconds = std::stod(value());
      else if (a == "--seed") seed = std::stoull(value());
      else if (a == "--max-len") maxLen = std::stoull(value());
      else if (a == "--timeout") timeout = static_cast<unsigned>(std::stoul(value()));
      else if (a == "--artifacts") gArtifacts = value();
      else if (a == "--dict") {
        const std::string dict = value();
        if (!readDictionary(dict, tokens)) usage("cannot read the dictionary " + dict);
      } else if (a.rfind("--", 0) == 0) usage("unknown option " + a);
      else paths.emplace_back(a);
    } catch (const std::exception&) {
      usage("bad value for " + a);
    }
  }
  if (paths.empty()) usage("no seed files or folders given");

  std::error_code ec;
  fs::create_directories(gArtifacts, ec);
  installHandlers();

  // Seeds in a fixed order, so that a run is the same on every machine.
  std::vector<Bytes> pool;
  for (const fs::path& p : paths) {
    std::vector<fs::path> files;
    if (fs::is_directory(p, ec)) {
      for (const auto& entry : fs::directory_iterator(p, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(p);
    }
    for (const fs::path& f : files) {
      Bytes bytes;
      if (!readFile(f, bytes)) usage("cannot read " + f.string());
      pool.push_back(std::move(bytes));
    }
  }
  const std::size_t seeds = pool.size();
  for (const Bytes& s : pool) runOne(s, timeout);

  const auto start = std::chrono::steady_clock::now();
  auto timeIsUp = [&] {
    return seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds;
  };
  Mutator mutator(seed, maxLen, tokens);
  long long done = 0;
  // No coverage to go by: a few mutants stay in the pool so that changes can pile up, but the
  // seeds stay the bulk of it.
  const std::size_t mostKept = seeds + 256;
  for (; (runs < 0 || done < runs) && !timeIsUp(); ++done) {
    if (pool.empty()) break;
    Bytes input = mutator.mutate(pool[mutator.below(pool.size())], pool);
    runOne(input, timeout);
    if (mutator.below(16) == 0) {
      if (pool.size() < mostKept) pool.push_back(std::move(input));
      else pool[seeds + mutator.below(pool.size() - seeds)] = std::move(input);
    }
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Not through std::cerr: a target may have taken it over to keep its own noise down.
  std::fprintf(stderr, "kip fuzz: %zu seeds and %lld mutants in %.1f s, nothing crashed\n", seeds, done, took);
  return 0;
}
