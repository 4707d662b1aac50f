#pragma once
// Pixel-art sprites written as text (.kpx files) and the library that holds them by name.
//
//   # comment lines start with '#'
//   ppu 16            optional, pixels per world unit (default 16)
//   palette
//   . transparent     one character -> transparent, #RRGGBB or #RRGGBBAA
//   k #1a1a2e
//   rows
//   ..kk..
//
// Every row has the same length and uses only palette characters. '#' opens a comment, so it
// cannot be a palette character; whitespace cannot be one either.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/Image.h"

namespace kip {

struct SpriteImage {
  std::string name;
  float ppu = 16.0f;  // pixels per world unit
  PixelImage image;

  int width() const { return image.width; }
  int height() const { return image.height; }
  // Size in world units at scale 1.
  Vec2 worldSize() const {
    return {static_cast<float>(image.width) / ppu, static_cast<float>(image.height) / ppu};
  }
};

// Parses one sprite. `where` names the source in errors, which read "where:line: what is wrong".
bool parseSprite(std::string_view where, std::string_view text, SpriteImage& out, std::string* error);

class SpriteLibrary {
 public:
  // Adds every *.kpx file in the folder, named by file stem. All or nothing: on the first bad
  // file nothing is added and the error names that file and line.
  bool loadDirectory(const std::filesystem::path& folder, std::string* error);
  // Adds (or replaces) one sprite from its text; errors are reported as "name:line: ...".
  bool addFromText(std::string_view name, std::string_view text, std::string* error);

  const SpriteImage* find(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return sprites_.size(); }
  // Changes whenever a sprite is added or replaced, so renderers can tell their textures are stale.
  std::uint64_t revision() const { return revision_; }

 private:
  std::map<std::string, SpriteImage, std::less<>> sprites_;
  std::uint64_t revision_ = 0;
};

}  // namespace kip
