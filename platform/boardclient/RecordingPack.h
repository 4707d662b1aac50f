#pragma once
// A game's recording as a post carries it to kip-board: compressed with zlib and written in base64
// (the service's API comment, server/board/BoardService.h, says why and how).
#include <string>

namespace kip {

std::string packRecording(const std::string& text);

}  // namespace kip
