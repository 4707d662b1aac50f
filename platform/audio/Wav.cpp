/*
 * Builds a complete WAV file in memory and can save it to disk. encodeWav appends a 44-byte header
 * and then the samples through the small put helpers, so the order of those calls is the file
 * layout. writeWav stores the resulting bytes unchanged.
 */
#include "platform/audio/Wav.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kip {

namespace {

// WAV is little-endian whatever the machine, so write byte by byte.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first: 0x00012345 goes out as 45 23 01 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The array size admits only four-character literals; their terminating NUL is not written.
void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::vector<std::uint8_t> encodeWav(const SoundData& sound) {
  constexpr std::uint16_t kChannels = 1;
  constexpr std::uint16_t kBitsPerSample = 16;
  constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
  const auto rate = static_cast<std::uint32_t>(sound.sampleRate);
  const auto dataBytes = static_cast<std::uint32_t>(sound.samples.size() * kBlockAlign);

  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  putTag(out, "RIFF");
  // Counts the bytes after this field: the 44-byte header less the 8 written so far, plus the
  // samples.
  put32(out, 36 + dataBytes);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // integer PCM
  put16(out, kChannels);
  put32(out, rate);
  put32(out, rate * kBlockAlign);
  put16(out, kBlockAlign);
  put16(out, kBitsPerSample);
  putTag(out, "data");
  put32(out, dataBytes);
  // The cast keeps the two's complement bits: -2 becomes 0xFFFE, written FE FF.
  for (std::int16_t sample : sound.samples) put16(out, static_cast<std::uint16_t>(sample));
  return out;
}

bool writeWav(const SoundData& sound, const std::filesystem::path& path, std::string* error) {
  const std::vector<std::uint8_t> bytes = encodeWav(sound);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open skips the write and ends up here too.
  if (!file) {
    if (error) *error = path.string() + ": cannot write the WAV file: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kip
