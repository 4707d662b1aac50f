#pragma once
// One HTTP request and its answer as plain values, with no server library in sight: the routes
// of kip-board are a function from the one to the other, so they run the same behind the real
// server, in a test or under a fuzzer.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kip::board {

// Header fields in the order they came; names compare without regard to case, as HTTP wants.
class Headers {
 public:
  void add(std::string name, std::string value);
  // Replaces every field of that name by one.
  void set(const std::string& name, std::string value);
  // The first field of that name.
  std::optional<std::string> find(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;                       // as sent: "GET", "POST", ...
  std::string path;                         // decoded, without the query
  std::map<std::string, std::string> query; // decoded; the first of repeated names
  Headers headers;
  std::string body;
  std::string remoteAddress;                // the peer's address, without the port
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

// Splits a request target ("/a/b?x=1&y=%20") into its decoded path and query; nothing when the
// target is not an origin-form path or its escapes are broken (a NUL is never let through).
struct Target {
  std::string path;
  std::map<std::string, std::string> query;
};
std::optional<Target> parseTarget(std::string_view target);

// The reason phrase of a status we answer with.
const char* reasonPhrase(int status);

}  // namespace kip::board
