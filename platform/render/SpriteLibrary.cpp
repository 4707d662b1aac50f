/*
 * Turns a small text format for pixel art into sprites and keeps them under their names, from a
 * string or from a folder of .kpx files. Text is cut into lines, and a parser with a forward-only
 * section state (header, then palette, then rows) takes each line and stops at the first error,
 * which is reported as place, line number and reason. Results are built in temporaries and handed
 * over only when complete, so a failed parse leaves the caller's sprite and the library as they
 * were. Successful changes also raise a revision counter.
 */
#include "platform/render/SpriteLibrary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "platform/core/WholeFile.h"

namespace kip {
namespace {

// Big enough for any art we draw by hand, small enough that a typo cannot ask for a
// gigabyte texture.
constexpr int kMaxSide = 4096;

// No '\n' here because lines are already split on it; '\r' counts, so files with Windows line
// endings parse the same.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The words are views into the caller's text and are valid only as long as it is. No word is ever
// empty, which is what lets callers take front() or index 0 without checking.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Everything after the expected tokens must be a trailing comment.
bool onlyCommentAfter(const std::vector<std::string_view>& words, std::size_t used) {
  // A comment has to start its own word: "ppu 16 # note" passes, while in "ppu 16#note" the whole
  // "16#note" is taken as the number and refused.
  return words.size() <= used || words[used].front() == '#';
}

std::string describeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The range leaves out the space and control characters, which would be invisible between
  // quotes. They and non-ASCII bytes come out in hex, so a space reads "byte 0x20".
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  static const char* hex = "0123456789abcdef";
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 0xf];
}

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<Rgba8> parseColour(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "transparent") return Rgba8{0, 0, 0, 0};
  // Checking for exactly 7 or 9 characters first keeps the pairwise reads below inside the word.
  // With 7, alpha keeps its preset 255.
  if (word.size() != 7 && word.size() != 9) return std::nullopt;
  if (word.front() != '#') return std::nullopt;
  std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
  // i steps over digit pairs, with the '#' shifting each read by one: for "#80ff00", i = 0, 2, 4
  // reads 80, ff, 00 into bytes 0, 1, 2, giving 128, 255, 0 and alpha 255.
  for (std::size_t i = 0; i + 1 < word.size(); i += 2) {
    const auto hi = hexDigit(word[i + 1]);
    const auto lo = hexDigit(word[i + 2]);
    if (!hi || !lo) return std::nullopt;
    bytes[i / 2] = static_cast<std::uint8_t>(*hi * 16 + *lo);
  }
  return Rgba8{bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::optional<float> parsePpu(std::string_view word) {
  float value = 0.0f;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  // The ptr check refuses trailing characters, as in "16px". The isfinite check is needed because
  // from_chars also accepts "inf" and "nan".
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0.0f) return std::nullopt;
  return value;
}

// Good for one text only: the section, palette and row counts are never reset, and the pixels are
// moved out at the end. It holds `where` as a view, so that string must outlive the parser.
class SpriteParser {
 public:
  SpriteParser(std::string_view where, std::string* error) : where_(where), error_(error) {}

  bool parse(std::string_view text, SpriteImage& out) {
    int lineNo = 0;
    std::size_t pos = 0;
    // With <= the text after the last newline is a line too, even when empty, so "a\n" counts as
    // two lines and an empty text as one. End-of-text errors carry that last number.
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++lineNo;
      if (!line(lineNo, text.substr(pos, end - pos))) return false;
      pos = end + 1;
    }
    if (section_ != Section::Rows) {
      return fail(lineNo, section_ == Section::Header ? "no 'palette' and no 'rows': this is not a sprite"
                                                      : "no 'rows' line after the palette");
    }
    if (rows_ == 0) return fail(lineNo, "'rows' has no pixel rows under it");
    out.ppu = ppu_;
    out.image.width = width_;
    out.image.height = rows_;
    out.image.pixels = std::move(pixels_);
    return true;
  }

 private:
  enum class Section { Header, Palette, Rows };

  bool fail(int lineNo, const std::string& what) {
    if (error_) *error_ = std::string(where_) + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  }

  bool line(int lineNo, std::string_view raw) {
    const std::string_view s = trim(raw);
    // This comes before the section check, so '#' opens a comment even among the rows. It follows
    // that '#' can never become a palette key, and no row can begin with it.
    if (!s.empty() && s.front() == '#') return true;
    // Once in the rows, keywords lose their meaning: a line "rows" or "ppu" is then four or three
    // pixels.
    if (section_ == Section::Rows) return rowLine(lineNo, s);
    if (s.empty()) return true;
    const auto words = tokens(s);
    // Accepted before or after the 'palette' line, since the section is not looked at. Keywords
    // cannot clash with palette entries, whose keys are a single character.
    if (words[0] == "ppu") return ppuLine(lineNo, words);
    if (words[0] == "palette" || words[0] == "rows") {
      if (!onlyCommentAfter(words, 1)) return fail(lineNo, "unexpected text after '" + std::string(words[0]) + "'");
      if (words[0] == "palette") {
        if (section_ == Section::Palette) return fail(lineNo, "a second 'palette' line");
        section_ = Section::Palette;
      } else {
        if (section_ == Section::Header) return fail(lineNo, "'rows' before 'palette': the palette comes first");
        section_ = Section::Rows;
      }
      return true;
    }
    if (section_ == Section::Header) {
      return fail(lineNo, "expected 'ppu N' or 'palette', found '" + std::string(words[0]) + "'");
    }
    return paletteLine(lineNo, words);
  }

  bool ppuLine(int lineNo, const std::vector<std::string_view>& words) {
    if (sawPpu_) return fail(lineNo, "a second 'ppu' line");
    if (words.size() < 2) return fail(lineNo, "'ppu' needs a number of pixels per world unit");
    const auto value = parsePpu(words[1]);
    if (!value) return fail(lineNo, "bad ppu '" + std::string(words[1]) + "': expected a number above 0");
    if (!onlyCommentAfter(words, 2)) return fail(lineNo, "unexpected text after the ppu value");
    ppu_ = *value;
    sawPpu_ = true;
    return true;
  }

  bool paletteLine(int lineNo, const std::vector<std::string_view>& words) {
    const std::string_view key = words[0];
    if (key.size() != 1) {
      return fail(lineNo, "palette key '" + std::string(key) + "' must be a single character");
    }
    const auto c = static_cast<unsigned char>(key[0]);
    // Besides keeping keys visible, this bound keeps c inside the 128-entry palette table indexed
    // next.
    if (c < 0x21 || c >= 0x7f) return fail(lineNo, "palette key " + describeChar(key[0]) + " is not a printable ASCII character");
    if (palette_[c]) return fail(lineNo, "palette key '" + std::string(key) + "' is defined twice");
    if (words.size() < 2) return fail(lineNo, "palette key '" + std::string(key) + "' has no colour");
    const auto colour = parseColour(words[1]);
    if (!colour) {
      return fail(lineNo, "bad colour '" + std::string(words[1]) + "' for '" + std::string(key) +
                              "': expected transparent, #RRGGBB or #RRGGBBAA");
    }
    if (!onlyCommentAfter(words, 2)) return fail(lineNo, "unexpected text after the colour of '" + std::string(key) + "'");
    palette_[c] = colour;
    return true;
  }

  bool rowLine(int lineNo, std::string_view s) {
    if (s.empty()) {
      // Blank lines may trail the art, but a gap inside it is almost always a lost row.
      if (rows_ > 0 && blankAfterRows_ == 0) blankAfterRows_ = lineNo;
      return true;
    }
    if (blankAfterRows_ != 0) return fail(blankAfterRows_, "blank line inside rows");
    const auto words = tokens(s);
    if (!onlyCommentAfter(words, 1)) return fail(lineNo, "unexpected text after the row: rows contain no spaces");
    const std::string_view row = words[0];
    if (rows_ == 0) {
      // The first row fixes the width for the rest. It counts bytes, as do the columns in error
      // messages.
      width_ = static_cast<int>(row.size());
      if (width_ > kMaxSide) return fail(lineNo, "row is " + std::to_string(width_) + " pixels wide; at most " + std::to_string(kMaxSide));
    } else if (static_cast<int>(row.size()) != width_) {
      return fail(lineNo, "bad row length: " + std::to_string(row.size()) + " pixels, but the first row has " +
                              std::to_string(width_));
    }
    if (rows_ >= kMaxSide) return fail(lineNo, "more than " + std::to_string(kMaxSide) + " rows");
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto c = static_cast<unsigned char>(row[i]);
      // The size test must come first, since a byte of 128 or more would index past the table.
      if (c >= palette_.size() || !palette_[c]) {
        return fail(lineNo, "unknown pixel " + describeChar(row[i]) + " at column " + std::to_string(i + 1) +
                                ": not in the palette");
      }
      pixels_.push_back(*palette_[c]);
    }
    ++rows_;
    return true;
  }

  std::string_view where_;
  std::string* error_;
  Section section_ = Section::Header;
  bool sawPpu_ = false;
  float ppu_ = 16.0f;
  std::array<std::optional<Rgba8>, 128> palette_{};
  int width_ = 0;
  int rows_ = 0;
  int blankAfterRows_ = 0;
  std::vector<Rgba8> pixels_;
};

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

}  // namespace

bool parseSprite(std::string_view where, std::string_view text, SpriteImage& out, std::string* error) {
  SpriteImage parsed;
  // The name is not part of the text, so it is carried over from `out`; otherwise the final move
  // would wipe it.
  parsed.name = out.name;
  if (!SpriteParser(where, error).parse(text, parsed)) return false;
  out = std::move(parsed);
  return true;
}

bool SpriteLibrary::addFromText(std::string_view name, std::string_view text, std::string* error) {
  if (name.empty()) {
    setError(error, "a sprite needs a name");
    return false;
  }
  SpriteImage sprite;
  sprite.name = std::string(name);
  if (!parseSprite(name, text, sprite, error)) return false;
  sprites_.insert_or_assign(sprite.name, std::move(sprite));
  // Raised when an existing sprite of that name is replaced as well, so comparing revisions shows
  // a change that the set of names would not.
  ++revision_;
  return true;
}

bool SpriteLibrary::loadDirectory(const std::filesystem::path& folder, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    setError(error, folder.string() + ": sprite folder does not exist or is not a folder");
    return false;
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Only the folder itself is searched, not its subfolders, and the extension must match in
    // exactly this case.
    if (it->path().extension() == ".kpx" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    setError(error, folder.string() + ": cannot list the sprite folder: " + ec.message());
    return false;
  }
  // Sorted, so that which error is reported first does not depend on the file system.
  std::sort(files.begin(), files.end());

  // Everything is parsed here before the library is touched: one bad file refuses the whole
  // folder, and sprites loaded earlier stay.
  std::vector<SpriteImage> loaded;
  for (const fs::path& file : files) {
    const std::optional<std::string> text = readWholeFile(file);
    if (!text) {
      setError(error, file.string() + ": cannot be read");
      return false;
    }
    SpriteImage sprite;
    sprite.name = file.stem().string();
    if (!parseSprite(file.string(), *text, sprite, error)) return false;
    loaded.push_back(std::move(sprite));
  }
  for (SpriteImage& sprite : loaded) {
    // The key is copied out first because the sprite, its name included, is moved in the same
    // call.
    std::string name = sprite.name;
    sprites_.insert_or_assign(std::move(name), std::move(sprite));
  }
  // One step for the whole folder, however many sprites it held. A folder without sprites succeeds
  // and leaves the revision alone.
  if (!loaded.empty()) ++revision_;
  return true;
}

const SpriteImage* SpriteLibrary::find(std::string_view name) const {
  const auto it = sprites_.find(name);
  return it == sprites_.end() ? nullptr : &it->second;
}

std::vector<std::string> SpriteLibrary::names() const {
  std::vector<std::string> out;
  out.reserve(sprites_.size());
  for (const auto& entry : sprites_) out.push_back(entry.first);
  return out;
}

}  // namespace kip
