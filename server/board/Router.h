#pragma once
// Requests to handlers by method and path. A pattern is a path whose "{}" segments match any one
// non-empty segment, handed to the handler in order. A path nobody serves gets 404; a path served
// for other methods gets 405 with the methods it takes.
#include <functional>
#include <string>
#include <vector>

#include "server/board/HttpMessage.h"

namespace kip::board {

using PathParams = std::vector<std::string>;
using RouteHandler = std::function<Response(const Request&, const PathParams&)>;

class Router {
 public:
  void add(std::string method, const std::string& pattern, RouteHandler handler);
  Response route(const Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

// Splits "/a/b/c" into {"a","b","c"}; a trailing slash gives an empty last segment.
std::vector<std::string> pathSegments(const std::string& path);

}  // namespace kip::board
