/*
 * Paints one draw list per call onto an SDL renderer. drawFrame clears the output, fills the view,
 * then walks the items in drawingOrder and sends each to the function for its kind. Those
 * functions only choose a texture and its unscaled size in logical pixels; place does the
 * geometry, tinting and copying for all of them. Sprite textures are made on first use and kept by
 * name until the library's revision changes. The renderer must still be alive when the canvas is
 * destroyed.
 */
#include "platform/render/SdlCanvas.h"

#include <cmath>

namespace kip {
namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// Narrower than this an item is edge-on and invisible.
constexpr float kEdgeOn = 1e-4f;
// The software renderer builds rotated copies at full size, so a runaway scale must not reach it.
constexpr float kMaxSidePixels = 8.0f * kLogicalWidth;

void setDrawColour(SDL_Renderer* renderer, Rgba8 c) { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a); }

// How a warning names the item it is about.
std::string describe(const DrawItem& item) {
  switch (item.kind) {
    case DrawKind::Sprite: return "sprite \"" + item.sprite + "\"";
    case DrawKind::Text: return "text \"" + item.text + "\"";
    case DrawKind::Rect: break;
  }
  return "rect";
}

}  // namespace

// Starting from the library's current revision means the first frame drops nothing unless sprites
// were added or loaded in between.
SdlCanvas::SdlCanvas(SDL_Renderer* renderer, const SpriteLibrary& sprites, std::filesystem::path fontFile,
                     RenderWarnings& warnings)
    : renderer_(renderer),
      sprites_(sprites),
      warnings_(warnings),
      texts_(renderer, std::move(fontFile), warnings),
      spriteRevision_(sprites.revision()) {
  // Rects are a stretched white pixel, so they rotate, squash and tint exactly like sprites.
  white_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
  // Without the white pixel drawRect returns early, so rects are missing while sprites and text
  // still draw.
  if (white_) {
    const Rgba8 pixel{255, 255, 255, 255};
    SDL_UpdateTexture(white_, nullptr, &pixel, 4);
    SDL_SetTextureBlendMode(white_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(white_, SDL_ScaleModeNearest);
  }
}

SdlCanvas::~SdlCanvas() {
  forgetSpriteTextures();
  if (white_) SDL_DestroyTexture(white_);
}

// Also clears the null entries left by failed textures, so those sprites get another try after the
// library changes.
void SdlCanvas::forgetSpriteTextures() {
  for (auto& [name, texture] : spriteTextures_) {
    if (texture) SDL_DestroyTexture(texture);
  }
  spriteTextures_.clear();
}

// Asks for the real output size, not the logical one, on each call, so a resized output is picked
// up. If the query fails, both sides stay 0.
Letterbox SdlCanvas::letterbox() const {
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return letterboxFor(w, h);
}

RenderStats SdlCanvas::stats() const {
  RenderStats s;
  s.frames = frames_;
  s.textRenders = texts_.renders();
  s.cachedTexts = texts_.size();
  s.spriteTextures = spriteTextures_.size();
  return s;
}

void SdlCanvas::drawFrame(const std::vector<DrawItem>& items, Color background) {
  // A sprite may have been replaced under the same name, even at another size, so the cached
  // textures are dropped before anything in this frame uses them.
  if (sprites_.revision() != spriteRevision_) {
    forgetSpriteTextures();
    spriteRevision_ = sprites_.revision();
  }
  // Clearing covers the whole output, bars included; the background only fills the view.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  setDrawColour(renderer_, {0, 0, 0, 255});
  SDL_RenderClear(renderer_);
  Rgba8 back = toRgba8(background);
  // Blending is off, so this alpha is written as it is; 255 keeps the view opaque whatever alpha
  // the caller passed.
  back.a = 255;
  setDrawColour(renderer_, back);
  const SDL_Rect view{0, 0, kLogicalWidth, kLogicalHeight};
  SDL_RenderFillRect(renderer_, &view);

  const float outputScale = letterbox().scale;
  for (const std::size_t index : drawingOrder(items)) {
    const DrawItem& item = items[index];
    switch (item.kind) {
      case DrawKind::Sprite: drawSprite(item); break;
      case DrawKind::Text: drawText(item, outputScale); break;
      case DrawKind::Rect: drawRect(item); break;
    }
  }
  texts_.endFrame();
  ++frames_;
}

// Sets `image` even when the result is null because the texture failed, so callers test the
// returned texture. An unknown name is looked up again each frame and starts to draw once the
// library has it.
SDL_Texture* SdlCanvas::spriteTexture(const std::string& name, const SpriteImage*& image) {
  image = sprites_.find(name);
  if (!image) {
    warnings_.add("unknown sprite \"" + name + "\": not drawn");
    return nullptr;
  }
  if (const auto it = spriteTextures_.find(name); it != spriteTextures_.end()) return it->second;
  SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                           image->width(), image->height());
  if (texture) {
    SDL_UpdateTexture(texture, nullptr, image->image.pixels.data(), image->width() * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Pixel art stays crisp at any size.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  } else {
    warnings_.add("sprite \"" + name + "\" cannot become a texture: " + SDL_GetError());
  }
  // A failed texture is remembered as null so the failure is not retried every frame.
  spriteTextures_.emplace(name, texture);
  return texture;
}

void SdlCanvas::drawSprite(const DrawItem& item) {
  const SpriteImage* image = nullptr;
  SDL_Texture* texture = spriteTexture(item.sprite, image);
  if (!texture) return;
  const Vec2 world = image->worldSize();
  place(texture, world * kLogicalPixelsPerUnit, item);
}

void SdlCanvas::drawRect(const DrawItem& item) {
  if (!white_) return;
  place(white_, item.size * kLogicalPixelsPerUnit, item);
}

// Empty text, a height that is not positive and finite, and lines under 1 or from 15360 output
// pixels up are skipped without a warning.
void SdlCanvas::drawText(const DrawItem& item, float outputScale) {
  if (item.text.empty() || !(item.textHeight > 0.0f) || !std::isfinite(item.textHeight)) return;
  const float lineLogical = item.textHeight * kLogicalPixelsPerUnit;
  // Rendered at the size it will appear on the output, so letterboxed text is not blurred.
  const float lineOnOutput = lineLogical * std::fabs(item.scale.y) * outputScale;
  if (!(lineOnOutput >= 1.0f) || !(lineOnOutput < kMaxSidePixels)) return;
  const TextTextures::Entry* entry = texts_.get(item.text, static_cast<int>(std::lround(lineOnOutput)));
  if (!entry) return;
  // Brings the glyph image back to its size at scale 1, since place applies the item's scale
  // itself. With a 40-pixel logical line, scale 1 and output scale 0.5, the text is requested at
  // 20 pixels; if the entry's line height is 20, k is 2.
  const float k = lineLogical / entry->lineHeight;
  place(entry->texture, {static_cast<float>(entry->width) * k, static_cast<float>(entry->height) * k}, item);
}

void SdlCanvas::place(SDL_Texture* texture, Vec2 natural, const DrawItem& item) {
  // Tested before the geometry, so a fully transparent item costs nothing and raises no warning
  // even if its position is NaN.
  const Rgba8 tint = toRgba8(item.color);
  if (tint.a == 0) return;
  // A turn about the vertical axis is shown as a horizontal squash. With scale.x 1, 60 degrees
  // gives 0.5, half the width; 180 degrees gives -1, full width but mirrored.
  const float sx = item.scale.x * std::cos(item.rotationY * kDegreesToRadians);
  const float sy = item.scale.y;
  const float w = natural.x * std::fabs(sx);
  const float h = natural.y * std::fabs(sy);
  const Vec2 centre = worldToLogical(item.position.xy());
  // Has to come before the size limits: comparisons with NaN are false, so a NaN size would pass
  // both of them.
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
      !std::isfinite(item.rotationZ)) {
    warnings_.add(describe(item) + " has a position, scale or rotation that is not a number: not drawn");
    return;
  }
  if (w < kEdgeOn || h < kEdgeOn) return;
  if (w > kMaxSidePixels || h > kMaxSidePixels) {
    warnings_.add(describe(item) + " is too large to draw (" + std::to_string(static_cast<long long>(w)) + "x" +
                  std::to_string(static_cast<long long>(h)) + " logical pixels): not drawn");
    return;
  }
  // SDL's y runs down, ours up.
  const SDL_FRect dst{centre.x - w * 0.5f, (kLogicalHeight - centre.y) - h * 0.5f, w, h};
  // w and h come from absolute values, so the sign of each scale survives only as a flip.
  int flip = SDL_FLIP_NONE;
  if (sx < 0.0f) flip |= SDL_FLIP_HORIZONTAL;
  if (sy < 0.0f) flip |= SDL_FLIP_VERTICAL;
  // The tint is state on the texture, and items share textures, so it is set again before each
  // copy.
  SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(texture, tint.a);
  // Counter-clockwise with y up is clockwise-negative in SDL's y-down angles.
  SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, -static_cast<double>(item.rotationZ), nullptr,
                    static_cast<SDL_RendererFlip>(flip));
}

}  // namespace kip
