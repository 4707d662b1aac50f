#pragma once
// A whole file's bytes, read in large blocks. A stream's own copy (out << in.rdbuf()) goes a
// character at a time through two stream buffers, which on the web is a good part of the time
// the game takes to read its data before the first frame.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace kip {

// Nothing when the file cannot be opened or read (errno says why).
inline std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace kip
