/*
 * Sends /v1 paths to the API, answering CORS preflights before the service sees them; without
 * files, other paths go there too.
 */
#include "server/board/Site.h"

namespace kip::board {

Response Site::handle(const Request& request) {
  const bool api = request.path == "/v1" || request.path.rfind("/v1/", 0) == 0;
  if (!api && files_) return files_->serve(request);
  if (auto answer = cors_.preflight(request)) return std::move(*answer);
  Response response = service_.handle(request);
  cors_.decorate(request, response);
  return response;
}

}  // namespace kip::board
