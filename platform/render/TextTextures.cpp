/*
 * Draws strings as white glyph textures through SDL_ttf and keeps them between frames, keyed by
 * text and clamped pixel height. A lookup that misses converts the height to a point size, opens
 * or reuses the font of that size, renders a surface and uploads it. The first miss also loads and
 * starts the library; if that or opening a font fails, text stays off for the object's life.
 * endFrame() belongs once at the end of each frame, because its counter is the clock that ages
 * entries out.
 */
#include "platform/render/TextTextures.h"

#include <algorithm>
#include <cmath>

#include "platform/core/LateLibrary.h"

namespace kip {
namespace {

// Font heights come in whole pixels, so a large probe keeps the rounding error in the measured
// ratio small.
constexpr int kProbePointSize = 64;
constexpr int kMinPixelHeight = 2;
constexpr int kMaxPixelHeight = 1024;
// A text unseen this many frames is dropped; a blinking label survives, a stale score does not.
constexpr std::uint64_t kKeepUnusedFrames = 120;

}  // namespace

// SDL2_ttf, loaded with the first text drawn rather than with the program: with FreeType,
// HarfBuzz and GLib it is a dozen libraries to map and start before main, and a first frame
// without text (the splash) needs none of them. One per process. A web page has no libraries to
// load: there SDL2_ttf is linked in, and these are its own functions.
struct TtfLibrary {
  decltype(&TTF_Init) init = nullptr;
  decltype(&TTF_Quit) quit = nullptr;
  decltype(&TTF_OpenFont) openFont = nullptr;
  decltype(&TTF_CloseFont) closeFont = nullptr;
  decltype(&TTF_SetFontWrappedAlign) setWrappedAlign = nullptr;
  decltype(&TTF_FontHeight) fontHeight = nullptr;
  decltype(&TTF_RenderUTF8_Blended) render = nullptr;
  decltype(&TTF_RenderUTF8_Blended_Wrapped) renderWrapped = nullptr;
  std::string failure;  // why it could not be loaded; empty once it is

  static const TtfLibrary& get() {
    static const TtfLibrary library = [] {
      TtfLibrary l;
      static LateLibrary ttf({"libSDL2_ttf-2.0.so.0"});
      KIP_LATE_FUNCTION(ttf, l.init, TTF_Init);
      KIP_LATE_FUNCTION(ttf, l.quit, TTF_Quit);
      KIP_LATE_FUNCTION(ttf, l.openFont, TTF_OpenFont);
      KIP_LATE_FUNCTION(ttf, l.closeFont, TTF_CloseFont);
      KIP_LATE_FUNCTION(ttf, l.setWrappedAlign, TTF_SetFontWrappedAlign);
      KIP_LATE_FUNCTION(ttf, l.fontHeight, TTF_FontHeight);
      KIP_LATE_FUNCTION(ttf, l.render, TTF_RenderUTF8_Blended);
      KIP_LATE_FUNCTION(ttf, l.renderWrapped, TTF_RenderUTF8_Blended_Wrapped);
      l.failure = ttf.failure();
      return l;
    }();
    return library;
  }
};

TextTextures::TextTextures(SDL_Renderer* renderer, std::filesystem::path fontFile, RenderWarnings& warnings)
    : renderer_(renderer), fontFile_(std::move(fontFile)), warnings_(warnings) {}

// Must run while the renderer still exists, since SDL frees a renderer's textures along with it.
// Fonts are closed before quit, and ttf_ is set whenever fonts_ has an entry.
TextTextures::~TextTextures() {
  for (auto& [key, entry] : cache_) SDL_DestroyTexture(entry.texture);
  for (auto& [size, font] : fonts_) ttf_->closeFont(font);
  if (ttfStarted_) ttf_->quit();
}

TTF_Font* TextTextures::font(int pointSize) {
  if (unusable_) return nullptr;
  if (!ttfStarted_) {
    ttf_ = &TtfLibrary::get();
    if (!ttf_->failure.empty()) {
      warnings_.add("texts are not drawn: " + ttf_->failure);
      unusable_ = true;
      return nullptr;
    }
    if (ttf_->init() != 0) {
      // TTF_GetError is a macro for SDL_GetError, so it needs no pointer in TtfLibrary.
      warnings_.add(std::string("texts are not drawn: SDL_ttf cannot start: ") + TTF_GetError());
      unusable_ = true;
      return nullptr;
    }
    // Set only after init succeeds, so the destructor does not quit a library that never started.
    ttfStarted_ = true;
  }
  if (const auto it = fonts_.find(pointSize); it != fonts_.end()) return it->second;
  TTF_Font* opened = ttf_->openFont(fontFile_.string().c_str(), pointSize);
  if (!opened) {
    warnings_.add("texts are not drawn: font " + fontFile_.string() + " cannot be opened: " + TTF_GetError() +
                  " (Debian package fonts-dejavu-core)");
    unusable_ = true;
    return nullptr;
  }
  ttf_->setWrappedAlign(opened, TTF_WRAPPED_ALIGN_CENTER);
  fonts_.emplace(pointSize, opened);
  return opened;
}

int TextTextures::pointSizeFor(int pixelHeight) {
  if (lineHeightPerPoint_ <= 0.0f) {
    TTF_Font* probe = font(kProbePointSize);
    if (!probe) return 0;
    // At least 1, so the ratio is positive: the division below is defined and the probe is
    // measured once.
    lineHeightPerPoint_ = static_cast<float>(std::max(1, ttf_->fontHeight(probe))) / kProbePointSize;
  }
  // If the 64-point probe is 80 pixels high, the ratio is 1.25 and a request for 30 pixels gives
  // 24 points. The minimum of 1 keeps 0 free to mean that no font is available.
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(pixelHeight) / lineHeightPerPoint_)));
}

const TextTextures::Entry* TextTextures::get(const std::string& text, int pixelHeight) {
  if (text.empty() || unusable_) return nullptr;
  // Clamped before the key is built, so requests for 1500 and 1024 pixels share one entry.
  pixelHeight = std::clamp(pixelHeight, kMinPixelHeight, kMaxPixelHeight);
  const auto key = std::make_pair(text, pixelHeight);
  if (const auto it = cache_.find(key); it != cache_.end()) {
    it->second.lastUsedFrame = frame_;
    // Map nodes do not move, so this pointer survives later insertions, but not the endFrame()
    // that drops its entry.
    return &it->second;
  }
  const int points = pointSizeFor(pixelHeight);
  TTF_Font* chosen = points > 0 ? font(points) : nullptr;
  if (!chosen) return nullptr;

  const SDL_Color white{255, 255, 255, 255};
  // A wrap width of 0 breaks lines only at the newlines in the text.
  SDL_Surface* glyphs = text.find('\n') == std::string::npos
                            ? ttf_->render(chosen, text.c_str(), white)
                            : ttf_->renderWrapped(chosen, text.c_str(), white, 0);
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
  // The line height comes from the font actually chosen, so it can differ slightly from the height
  // requested.
  Entry entry{texture, width, height, static_cast<float>(std::max(1, ttf_->fontHeight(chosen))), frame_};
  return &cache_.emplace(key, entry).first->second;
}

void TextTextures::endFrame() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    // An entry last used in frame 10 survives the sweep of frame 130 and goes in that of 131.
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
