#pragma once
// A game's recording as a post carries it: the recording's text compressed with zlib (deflate,
// what a browser's CompressionStream("deflate") makes) and written in base64, in the post's JSON
// body as "recording". A ten-minute game is well under 256 KB that way.
#include <cstddef>
#include <optional>
#include <string>

namespace kip::board {

// The most a recording may hold once unpacked (kip-verify reads no more either).
inline constexpr std::size_t kMostRecordingBytes = 4 * 1024 * 1024;

// The text, or nothing and `problem` (one line) when it is not base64 of a zlib stream or would
// unpack past kMostRecordingBytes. `zlibBytes`, when given, gets the stream itself.
std::optional<std::string> unpackRecording(const std::string& packed, std::string& problem,
                                           std::string* zlibBytes = nullptr);
// The zlib stream alone, without base64, as a store may keep a recording: compressed for speed
// (a recording is mostly repeated words, and shrinks about five times even so), and its way back,
// with unpackRecording's checks and problems.
std::string deflateRecording(const std::string& text);
std::optional<std::string> inflateRecording(const std::string& zlibBytes, std::string& problem);
// The other way, for tests and tools.
std::string packRecording(const std::string& text);
// Base64 of the bytes, as packRecording writes its zlib stream.
std::string toBase64(const std::string& bytes);

}  // namespace kip::board
