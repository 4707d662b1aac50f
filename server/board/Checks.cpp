/*
 * Tests values from outside before the rest of the program uses them. nameProblem returns the
 * complaint, or nothing for a good name; the functions that return an optional number or token do
 * the reverse and give nothing for bad input. playerIdFrom reuses scoreFrom and only raises the
 * lower bound to 1.
 */
#include "server/board/Checks.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace kip::board {

bool isBoardId(std::string_view text) {
  if (text.size() != kBoardIdLength) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> nameProblem(const nlohmann::json& value) {
  if (!value.is_string()) return "name must be a string";
  const auto& name = value.get_ref<const std::string&>();
  if (name.empty()) return "name is empty";
  if (name.size() > kMaxNameLength)
    return "name is longer than " + std::to_string(kMaxNameLength) + " characters";
  for (const char c : name) {
    // Where char is signed, bytes above 0x7f are negative and fail the first test; where it is
    // unsigned they fail the second.
    if (c < 0x20 || c > 0x7e) return "name holds a character that is not printable ASCII";
  }
  if (name.front() == ' ' || name.back() == ' ') return "name starts or ends with a space";
  return std::nullopt;
}

std::optional<std::int64_t> scoreFrom(const nlohmann::json& value) {
  // nlohmann keeps integers up to 2^64-1 exactly; anything larger or with a fraction or exponent
  // arrives as a float, which is refused.
  if (value.is_number_unsigned()) {
    const auto score = value.get<std::uint64_t>();
    // 2^63 would turn negative in the cast below.
    if (score > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(score);
  }
  // This is true for unsigned values too, so that case has to come first; a parsed -5 lands here
  // and is refused.
  if (value.is_number_integer()) {
    const auto score = value.get<std::int64_t>();
    if (score < 0) return std::nullopt;
    return score;
  }
  return std::nullopt;
}

std::optional<std::int64_t> playerIdFrom(const nlohmann::json& value) {
  const auto id = scoreFrom(value);
  if (!id || *id < 1) return std::nullopt;
  return id;
}

std::optional<std::int64_t> numberInPath(std::string_view digits) {
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first non-digit, so "12a" reads as 12 but leaves end short of the
  // text; overflow shows in error.
  if (error != std::errc() || end != digits.data() + digits.size() || id < 1) return std::nullopt;
  return id;
}

std::optional<std::string> bearerToken(std::string_view header) {
  constexpr std::string_view kScheme = "Bearer ";
  // substr clamps on a short header instead of throwing, and a match here proves the header long
  // enough for the next substr.
  if (header.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  const std::string_view token = header.substr(kScheme.size());
  if (token.size() != kTokenLength) return std::nullopt;
  for (const char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(token);
}

}  // namespace kip::board
