/*
 * Turns a raw request target into decoded values and keeps header fields in a plain list.
 * `parseTarget` cuts the target at its separators first and passes each piece through `decode`
 * once, so an escaped separator stays data. One bad piece fails the whole target. The header
 * methods share `sameName`, a linear scan that ignores case.
 */
#include "server/board/HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace kip::board {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; '+' is a space only in the query. Nothing for a broken escape or a NUL.
std::optional<std::string> decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" fails at i = 0 since 2 >= 2, while "%41" passes and gives 4 *
      // 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      c = ' ';
    }
    // Tested after decoding, so a raw NUL and "%00" are both caught.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

}  // namespace

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(const std::string& name, std::string value) {
  // The replacement goes to the end of the list, not to the old field's place.
  std::erase_if(fields_, [&](const auto& field) { return sameName(field.first, name); });
  add(name, std::move(value));
}

std::optional<std::string> Headers::find(std::string_view name) const {
  for (const auto& [key, value] : fields_)
    if (sameName(key, name)) return value;
  return std::nullopt;
}

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(), [&](const auto& field) { return sameName(field.first, name); }));
}

std::optional<Target> parseTarget(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  const auto mark = target.find('?');
  Target out;
  // Without a '?', `mark` is npos and the whole target is the path. An escaped "%3F" is no
  // separator and ends up as '?' in the path.
  const auto path = decode(target.substr(0, mark), false);
  if (!path) return std::nullopt;
  out.path = *path;
  if (mark == std::string_view::npos) return out;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    // Stray separators are harmless: "x=1&&y=2" gives just x and y.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const auto name = decode(pair.substr(0, eq), true);
    // Only the first '=' splits, so "a=b=c" gives a the value "b=c"; "a" and "a=" both give an
    // empty value.
    const auto value = decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!name || !value) return std::nullopt;
    out.query.emplace(*name, *value);  // the first of repeated names stays
  }
  return out;
}

// Returns string literals, so the pointer stays valid and callers free nothing; a status not
// listed still gets a phrase.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

}  // namespace kip::board
