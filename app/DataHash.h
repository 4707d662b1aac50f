#pragma once
// The hash of the data a game plays by: every scene and template file, by name and content. A
// recording names it, so that a replay on other stage data (another version of a stage, an edited
// template) is known for what it is instead of ending somewhere else.
#include <filesystem>
#include <string>

namespace app {

// 16 hex digits; "" and `error` when a file cannot be read.
std::string dataHash(const std::filesystem::path& assets, std::string& error);

}  // namespace app
