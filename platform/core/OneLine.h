#pragma once
// Names that come from outside (file names, object names, command-line words) are quoted in
// error lines as they are, except for the bytes that would break the line or drive the
// terminal, which are written as \xNN: an error is always one line of plain text.
#include <string>
#include <string_view>

namespace kip {

inline std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace kip
