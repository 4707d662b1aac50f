/*
 * Matches a request's path against the patterns in the order they were added and runs the first
 * handler whose path and method both fit. Patterns and requests are split by the same function and
 * compared segment by segment. Methods of routes that fit by path alone are gathered for the 405
 * answer.
 */
#include "server/board/Router.h"

#include "server/board/Answers.h"

namespace kip::board {

std::vector<std::string> pathSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t at = path.empty() || path.front() != '/' ? 0 : 1;
  // The end position still counts, so "/a/" gives "a" and an empty segment and stays distinct from
  // "/a".
  while (at <= path.size()) {
    const auto slash = path.find('/', at);
    const auto end = slash == std::string::npos ? path.size() : slash;
    segments.push_back(path.substr(at, end - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return segments;
}

void Router::add(std::string method, const std::string& pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(method), pathSegments(pattern), std::move(handler)});
}

Response Router::route(const Request& request) const {
  const auto segments = pathSegments(request.path);
  std::string allowed;
  for (const Route& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    // Fresh for each route, so segments captured by a pattern that failed later on don't reach
    // another handler.
    PathParams params;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      if (route.segments[i] == "{}") {
        matches = !segments[i].empty();
        params.push_back(segments[i]);
      } else {
        matches = route.segments[i] == segments[i];
      }
    }
    if (!matches) continue;
    // HEAD is GET without the body; the server drops the body.
    if (route.method == request.method || (route.method == "GET" && request.method == "HEAD"))
      return route.handler(request, params);
    if (allowed.find(route.method) == std::string::npos)
      allowed += (allowed.empty() ? "" : ", ") + route.method;
  }
  if (allowed.empty()) return refusal(404, "no such resource");
  Response response = refusal(405, "method not allowed");
  response.headers.set("Allow", allowed);
  return response;
}

}  // namespace kip::board
