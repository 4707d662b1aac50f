#pragma once
// What kip-board accepts from outside. Each check gives nothing when the input is fine, or the
// message for the 400 answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kip::board {

inline constexpr std::size_t kBoardIdLength = 18;
inline constexpr std::size_t kMaxNameLength = 24;
inline constexpr std::size_t kTokenLength = 64;  // hex digits
inline constexpr int kMaxTop = 100;

// 18 characters from [A-Za-z0-9_-].
bool isBoardId(std::string_view text);

// A display name: 1 to 24 printable ASCII characters, not starting or ending with a space.
std::optional<std::string> nameProblem(const nlohmann::json& value);

// A score: a JSON integer from 0 to 2^63-1.
std::optional<std::int64_t> scoreFrom(const nlohmann::json& value);

// A player id: a JSON integer from 1 to 2^63-1.
std::optional<std::int64_t> playerIdFrom(const nlohmann::json& value);
// Decimal digits from a path or query, 1 to 2^63-1; no sign, no spaces.
std::optional<std::int64_t> numberInPath(std::string_view digits);

// The token of an "Authorization: Bearer TOKEN" header: 64 lowercase hex digits.
std::optional<std::string> bearerToken(std::string_view header);

}  // namespace kip::board
