#pragma once
// Text turned into textures, cached so a frame whose texts did not change renders no glyphs.
// Glyphs are rendered white and tinted at draw time, so a text fading or changing colour keeps
// its one texture; the key is the text and its pixel size.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "platform/render/RenderWarnings.h"

namespace kip {

class TextTextures {
 public:
  struct Entry {
    SDL_Texture* texture = nullptr;
    int width = 0;           // texture pixels
    int height = 0;
    float lineHeight = 1.0f; // pixels of one line at the size it was rendered
    std::uint64_t lastUsedFrame = 0;
  };

  TextTextures(SDL_Renderer* renderer, std::filesystem::path fontFile, RenderWarnings& warnings);
  ~TextTextures();
  TextTextures(const TextTextures&) = delete;
  TextTextures& operator=(const TextTextures&) = delete;

  // The texture for `text` with lines about `pixelHeight` output pixels tall; null when texts
  // cannot be drawn (no font, text SDL_ttf refuses), with a warning said once.
  const Entry* get(const std::string& text, int pixelHeight);
  // Forgets texts not drawn for a while: a score that counts up must not pile up textures.
  void endFrame();

  std::uint64_t renders() const { return renders_; }
  std::size_t size() const { return cache_.size(); }

 private:
  TTF_Font* font(int pointSize);
  int pointSizeFor(int pixelHeight);

  SDL_Renderer* renderer_;
  const struct TtfLibrary* ttf_ = nullptr;  // SDL2_ttf's functions, from the first text on
  std::filesystem::path fontFile_;
  RenderWarnings& warnings_;
  bool ttfStarted_ = false;
  bool unusable_ = false;
  float lineHeightPerPoint_ = 0.0f;
  std::map<int, TTF_Font*> fonts_;
  std::map<std::pair<std::string, int>, Entry, std::less<>> cache_;
  std::uint64_t frame_ = 1;
  std::uint64_t renders_ = 0;
};

}  // namespace kip
