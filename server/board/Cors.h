#pragma once
// Cross-origin calls to the API, for a page served from elsewhere than kip-board: only from the
// origins the operator names (--allow-origin), none by default. A page on another origin can
// then post with its player's token; any other page gets no permission from the browser.
#include <optional>
#include <set>
#include <string>

#include "server/board/HttpMessage.h"

namespace kip::board {

class CorsPolicy {
 public:
  explicit CorsPolicy(std::set<std::string> allowedOrigins) : allowed_(std::move(allowedOrigins)) {}

  // The answer to a browser's preflight (OPTIONS with Access-Control-Request-Method), or nothing
  // when the request is not one.
  std::optional<Response> preflight(const Request& request) const;
  // Adds the permission to an API answer when the request comes from an allowed origin.
  void decorate(const Request& request, Response& response) const;

  // "scheme://host[:port]" as a browser sends it in Origin (a trailing slash dropped), or
  // nothing when the text is not one.
  static std::optional<std::string> normalOrigin(const std::string& text);

 private:
  bool allows(const Request& request) const;
  std::set<std::string> allowed_;
};

}  // namespace kip::board
