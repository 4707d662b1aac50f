/*
 * Serialises JSON into HTTP responses, with refusals taking the same path as ordinary answers.
 */
#include "server/board/Answers.h"

namespace kip::board {

Response jsonAnswer(int status, const nlohmann::json& body) {
  Response response;
  response.status = status;
  response.headers.set("Content-Type", "application/json");
  // dump throws when a string in the body is not valid UTF-8.
  response.body = body.dump();
  return response;
}

Response refusal(int status, const std::string& message) {
  return jsonAnswer(status, nlohmann::json{{"error", message}});
}

}  // namespace kip::board
