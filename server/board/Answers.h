#pragma once
// kip-board's answers: JSON bodies both ways, every refusal {"error": "..."}.
#include <string>

#include <nlohmann/json.hpp>

#include "server/board/HttpMessage.h"

namespace kip::board {

Response jsonAnswer(int status, const nlohmann::json& body);
Response refusal(int status, const std::string& message);

}  // namespace kip::board
