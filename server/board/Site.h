#pragma once
// What one kip-board answers: the API under /v1/ (cross-origin only as the policy allows), and,
// when it serves the web build (--web), the game's files everywhere else.
#include "server/board/BoardService.h"
#include "server/board/Cors.h"
#include "server/board/HttpMessage.h"
#include "server/board/StaticFiles.h"

namespace kip::board {

class Site {
 public:
  // `files` may be null (no --web); both must outlive the site.
  Site(BoardService& service, CorsPolicy cors, const StaticFiles* files)
      : service_(service), cors_(std::move(cors)), files_(files) {}

  Response handle(const Request& request);

 private:
  BoardService& service_;
  CorsPolicy cors_;
  const StaticFiles* files_;
};

}  // namespace kip::board
