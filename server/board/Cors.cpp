/*
 * Decides which web origins a browser may let read the API's answers. `preflight` makes a complete
 * answer of its own, while `decorate` adds headers to an answer already made; both rest on
 * `allows`. That lookup is exact and case-sensitive, so the set's entries must already have the
 * form `normalOrigin` gives.
 */
#include "server/board/Cors.h"

#include <algorithm>
#include <cctype>

#include "server/board/Answers.h"

namespace kip::board {

std::optional<std::string> CorsPolicy::normalOrigin(const std::string& text) {
  std::string origin = text;
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  std::string_view rest;
  if (origin.rfind("http://", 0) == 0) rest = std::string_view(origin).substr(7);
  else if (origin.rfind("https://", 0) == 0) rest = std::string_view(origin).substr(8);
  else return std::nullopt;
  // A host (name, IPv4 or [IPv6]) and an optional port; no path, user, query or fragment.
  if (rest.empty()) return std::nullopt;
  const bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  if (!plain || rest.front() == ':') return std::nullopt;
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return origin;
}

bool CorsPolicy::allows(const Request& request) const {
  const auto origin = request.headers.find("Origin");
  // False without an Origin header, so callers may dereference `find("Origin")` once this has
  // returned true.
  return origin && allowed_.contains(*origin);
}

std::optional<Response> CorsPolicy::preflight(const Request& request) const {
  if (request.method != "OPTIONS" || !request.headers.find("Access-Control-Request-Method")) return std::nullopt;
  if (!allows(request)) {
    Response response = refusal(403, "cross-origin requests from this origin are not allowed");
    response.headers.set("Vary", "Origin");
    return response;
  }
  Response response;
  response.status = 204;
  response.headers.set("Access-Control-Allow-Origin", *request.headers.find("Origin"));
  response.headers.set("Access-Control-Allow-Methods", "GET, POST");
  response.headers.set("Access-Control-Allow-Headers", "Authorization, Content-Type");
  response.headers.set("Access-Control-Max-Age", "600");
  response.headers.set("Vary", "Origin");
  return response;
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  if (allowed_.empty()) return;
  // Answers differ by Origin, so a cache in between keeps them apart.
  response.headers.set("Vary", "Origin");
  // Vary is set before this return, or a cache could hand an allowed origin the copy without
  // permission.
  if (!allows(request)) return;
  response.headers.set("Access-Control-Allow-Origin", *request.headers.find("Origin"));
  // Without this a cross-origin script cannot read how long to wait after a 429.
  response.headers.set("Access-Control-Expose-Headers", "Retry-After");
}

}  // namespace kip::board
