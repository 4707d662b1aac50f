#include "platform/render/TextTextures.h"

#include <algorithm>
#include <cmath>

namespace kip {
namespace {

constexpr int kProbePointSize = 64;
constexpr int kMinPixelHeight = 2;
constexpr int kMaxPixelHeight = 1024;
// A text unseen this many frames is dropped; a blinking label survives, a stale score does not.
constexpr std::uint64_t kKeepUnusedFrames = 120;

}  // namespace

TextTextures::TextTextures(SDL_Renderer* renderer, std::filesystem::path fontFile, RenderWarnings& warnings)
    : renderer_(renderer), fontFile_(std::move(fontFile)), warnings_(warnings) {}

TextTextures::~TextTextures() {
  for (auto& [key, entry] : cache_) SDL_DestroyTexture(entry.texture);
  for (auto& [size, font] : fonts_) TTF_CloseFont(font);
  if (ttfStarted_) TTF_Quit();
}

TTF_Font* TextTextures::font(int pointSize) {
  if (unusable_) return nullptr;
  if (!ttfStarted_) {
    if (TTF_Init() != 0) {
      warnings_.add(std::string("texts are not drawn: SDL_ttf cannot start: ") + TTF_GetError());
      unusable_ = true;
      return nullptr;
    }
    ttfStarted_ = true;
  }
  if (const auto it = fonts_.find(pointSize); it != fonts_.end()) return it->second;
  TTF_Font* opened = TTF_OpenFont(fontFile_.string().c_str(), pointSize);
  if (!opened) {
    warnings_.add("texts are not drawn: font " + fontFile_.string() + " cannot be opened: " + TTF_GetError() +
                  " (Debian package fonts-dejavu-core)");
    unusable_ = true;
    return nullptr;
  }
  TTF_SetFontWrappedAlign(opened, TTF_WRAPPED_ALIGN_CENTER);
  fonts_.emplace(pointSize, opened);
  return opened;
}

int TextTextures::pointSizeFor(int pixelHeight) {
  if (lineHeightPerPoint_ <= 0.0f) {
    TTF_Font* probe = font(kProbePointSize);
    if (!probe) return 0;
    lineHeightPerPoint_ = static_cast<float>(std::max(1, TTF_FontHeight(probe))) / kProbePointSize;
  }
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(pixelHeight) / lineHeightPerPoint_)));
}

const TextTextures::Entry* TextTextures::get(const std::string& text, int pixelHeight) {
  if (text.empty() || unusable_) return nullptr;
  pixelHeight = std::clamp(pixelHeight, kMinPixelHeight, kMaxPixelHeight);
  const auto key = std::make_pair(text, pixelHeight);
  if (const auto it = cache_.find(key); it != cache_.end()) {
    it->second.lastUsedFrame = frame_;
    return &it->second;
  }
  const int points = pointSizeFor(pixelHeight);
  TTF_Font* chosen = points > 0 ? font(points) : nullptr;
  if (!chosen) return nullptr;

  const SDL_Color white{255, 255, 255, 255};
  SDL_Surface* glyphs = text.find('\n') == std::string::npos
                            ? TTF_RenderUTF8_Blended(chosen, text.c_str(), white)
                            : TTF_RenderUTF8_Blended_Wrapped(chosen, text.c_str(), white, 0);
  ++renders_;
  if (!glyphs) {
    warnings_.add("text \"" + text + "\" cannot be rendered: " + TTF_GetError());
    return nullptr;
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, glyphs);
  const int width = glyphs->w;
  const int height = glyphs->h;
  SDL_FreeSurface(glyphs);
  if (!texture) {
    warnings_.add("text \"" + text + "\" cannot become a texture: " + SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  Entry entry{texture, width, height, static_cast<float>(std::max(1, TTF_FontHeight(chosen))), frame_};
  return &cache_.emplace(key, entry).first->second;
}

void TextTextures::endFrame() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (frame_ - it->second.lastUsedFrame > kKeepUnusedFrames) {
      SDL_DestroyTexture(it->second.texture);
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  ++frame_;
}

}  // namespace kip
