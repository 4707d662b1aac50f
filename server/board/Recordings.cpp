/*
 * Converts a recording between its plain text, a zlib stream and base64 of that stream. Unpacking
 * decodes the base64 strictly and then inflates in chunks under a size limit, reporting bad input
 * through `problem`; deflateRecording throws when zlib fails. There are two ways to compress:
 * deflateRecording favours speed and reuses one compressor per thread, while packRecording uses
 * zlib's highest level and adds the base64.
 */
#include "server/board/Recordings.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace kip::board {

namespace {

// A character's position is its six-bit value; sextet is the inverse and has to agree with it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// For example 'a' gives 26 and '0' gives 52. Anything outside the alphabet gives -1, including '='
// and line breaks, so fromBase64 refuses them unless the '=' is valid padding.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Unpadded text is refused by its length. Empty text decodes to an empty string, which
// inflateRecording then refuses as no whole stream.
std::optional<std::string> fromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding counts only in the last two places of the final group; any other '=' falls through
      // to sextet and is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // nothing after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four sextets make 24 bits: "QUI=" gives 16, 20, 8 and a padded 0, so n is 0x414200. One pad
    // drops the last byte, leaving 0x41 0x42, "AB".
    const std::uint32_t n = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace

std::string toBase64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast to an unsigned byte comes first, since a signed char of 0xff would otherwise widen
    // to -1 and fill the upper bits.
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left > 1) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::optional<std::string> unpackRecording(const std::string& packed, std::string& problem, std::string* zlibBytes) {
  auto compressed = fromBase64(packed);
  if (!compressed) {
    problem = "recording must be base64";
    return std::nullopt;
  }
  auto text = inflateRecording(*compressed, problem);
  // Moved only after inflating has read it, and only on success: after a failure the caller's
  // string is untouched.
  if (text && zlibBytes) *zlibBytes = std::move(*compressed);
  return text;
}

std::optional<std::string> inflateRecording(const std::string& zlibBytes, std::string& problem) {
  const std::string* compressed = &zlibBytes;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    problem = "recording cannot be unpacked";
    return std::nullopt;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed->data()));
  z.avail_in = static_cast<uInt>(compressed->size());
  std::string text;
  std::array<char, 65536> chunk{};
  int code = Z_OK;
  // Runs until the stream ends or zlib reports an error. A truncated stream ends it too: with no
  // input left, inflate makes no progress and returns Z_BUF_ERROR.
  while (code == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    code = inflate(&z, Z_NO_FLUSH);
    // The limit is tested after each append, so the text can pass it by at most one 64 KB chunk
    // before it is refused.
    text.append(chunk.data(), chunk.size() - z.avail_out);
    // A small body that unpacks without end is refused as soon as it passes the limit.
    if (text.size() > kMostRecordingBytes) {
      inflateEnd(&z);
      problem = "recording unpacks to more than 4 MB";
      return std::nullopt;
    }
    if (code == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (code != Z_STREAM_END) {
    problem = "recording is not a whole zlib stream";
    return std::nullopt;
  }
  return text;
}

std::string deflateRecording(const std::string& text) {
  // One compressor a thread, reset for each recording: its state is a quarter of a megabyte,
  // which malloc would map and unmap afresh every time, faulting its pages in and flushing every
  // core's address cache on the way out.
  struct Compressor {
    z_stream z{};
    bool ready = false;
    // Runs when the thread exits; `ready` keeps deflateEnd away from a state that was never set
    // up.
    ~Compressor() {
      if (ready) deflateEnd(&z);
    }
  };
  thread_local Compressor compressor;
  z_stream& z = compressor.z;
  if (!compressor.ready) {
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("zlib could not start a compressor");
    // Set only after a successful start, so a failed one is tried again on the next call.
    compressor.ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    throw std::runtime_error("zlib could not reset its compressor");
  }
  // deflateBound gives the worst-case size, so the single Z_FINISH call below has room to end the
  // stream; the unused tail is cut off afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib could not compress a recording");
  out.resize(out.size() - z.avail_out);
  return out;
}

std::string packRecording(const std::string& text) {
  // `size` goes into compress2 as the room available and comes back as the bytes written, which
  // the resize then uses.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return toBase64(out);
}

}  // namespace kip::board
