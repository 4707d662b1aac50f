/*
 * Compresses the text with zlib at its highest level, then encodes the bytes as padded base64. A
 * zlib failure gives an empty string, which no successful call returns, since even empty text
 * compresses to a few bytes.
 */
#include "platform/boardclient/RecordingPack.h"

#include <zlib.h>

#include <cstdint>

namespace kip {

std::string packRecording(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 9) != Z_OK)
    return {};
  // compress2 has replaced the upper bound in size with the length actually written.
  packed.resize(size);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 8 bytes give 12 characters, the last one '='.
  out.reserve((packed.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < packed.size(); i += 3) {
    const std::size_t left = packed.size() - i;
    std::uint32_t n = static_cast<std::uint8_t>(packed[i]) << 16;
    if (left > 1) n |= static_cast<std::uint8_t>(packed[i + 1]) << 8;
    if (left > 2) n |= static_cast<std::uint8_t>(packed[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace kip
