/*
 * Makes copies of a recording that differ in their clock line and so in the seal on their end
 * line. redatedRecording writes such a copy as plain text, while RecordingCopies gives the same
 * text compressed and in base64. Its constructor splits the text around the clock line and
 * compresses, checksums and partly seals the fixed parts once; packed then handles just the two
 * short lines that change and joins everything in text order.
 */
#include "server/testkit/Redated.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <zlib.h>

#include "server/board/Recordings.h"

namespace kip::testkit {

namespace {

constexpr std::uint64_t kSealStart = 0xcbf29ce484222325ull;

// Takes the state so far, so hashing can go on piece by piece: seal(seal(h, a), b) equals seal(h,
// a + b).
std::uint64_t seal(std::uint64_t h, const std::string& bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Raw deflate of the bytes alone (no dictionary from before), ended by a full flush, or by the
// stream's last block when `last`.
std::string deflated(const std::string& bytes, bool last) {
  z_stream z{};
  // Negative window bits ask for raw deflate without header or checksum, which packed adds once
  // for the whole stream.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("no zlib stream");
  // The extra 64 bytes leave room for the flush marker, as the single deflate call must fit all
  // its output.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (status != (last ? Z_STREAM_END : Z_OK)) throw std::runtime_error("zlib could not deflate a recording");
  return out;
}

unsigned long adlerOf(const std::string& bytes) {
  return adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

}  // namespace

RecordingCopies::RecordingCopies(const std::string& text) : text_(text) {
  // For "A\nclock 5\nB\nend 9 x\n", at is 1 and end is 11, so head_ becomes "A\n" and middle_
  // "\nB\n", keeping the newlines on both sides of the clock text.
  const auto at = text.find("\nclock ");
  const auto end = text.rfind("\nend ");
  if (at == std::string::npos || end == std::string::npos || end < at)
    throw std::runtime_error("a recording has a date line and an end line");
  const auto eol = text.find('\n', at + 1);
  head_ = text.substr(0, at + 1);
  middle_ = text.substr(eol, end + 1 - eol);
  headPacked_ = deflated(head_, false);
  middlePacked_ = deflated(middle_, false);
  headAdler_ = adlerOf(head_);
  middleAdler_ = adlerOf(middle_);
  headSeal_ = seal(kSealStart, head_);
}

std::string RecordingCopies::packed(long long clock) const {
  const std::string dated = "clock " + std::to_string(clock);
  // Only the frames word of the old end line is kept; its seal no longer fits.
  std::istringstream w(text_.substr(text_.rfind("\nend ") + 1));
  std::string word, frames;
  w >> word >> frames;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(seal(seal(headSeal_, dated), middle_)));
  const std::string endLine = "end " + frames + " " + hex + "\n";
  // Adler-32 values combine in text order, each step needing the length of the part being added.
  unsigned long adler = adler32_combine(headAdler_, adlerOf(dated), static_cast<z_off_t>(dated.size()));
  adler = adler32_combine(adler, middleAdler_, static_cast<z_off_t>(middle_.size()));
  adler = adler32_combine(adler, adlerOf(endLine), static_cast<z_off_t>(endLine.size()));
  std::string stream = "\x78\x01";  // zlib's header: deflate, 32 KB window, fastest
  stream += headPacked_;
  stream += deflated(dated, false);
  stream += middlePacked_;
  stream += deflated(endLine, true);
  // zlib ends with the checksum of the uncompressed text, highest byte first.
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xff);
  return kip::board::toBase64(stream);
}

// The text must have both a clock line and an end line.
std::string redatedRecording(const std::string& text, long long clock) {
  const auto at = text.find("\nclock ") + 1;
  const auto eol = text.find('\n', at);
  std::string body = text.substr(0, at) + "clock " + std::to_string(clock) + text.substr(eol, text.rfind("\nend ") + 1 - eol);
  const std::string end = text.substr(text.rfind("\nend ") + 1);
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : body) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  std::istringstream w(end);
  std::string word, frames;
  w >> word >> frames;
  return body + "end " + frames + " " + hex + "\n";
}

}  // namespace kip::testkit
