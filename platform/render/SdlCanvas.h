#pragma once
// The drawing both renderers share: one draw list onto one SDL_Renderer that already has the
// 1920x1080 logical size set. Owns the textures it made for that renderer.
#include <SDL.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/DrawItem.h"
#include "platform/render/Renderer.h"
#include "platform/render/RenderWarnings.h"
#include "platform/render/SpriteLibrary.h"
#include "platform/render/TextTextures.h"
#include "platform/render/View.h"

namespace kip {

class SdlCanvas {
 public:
  SdlCanvas(SDL_Renderer* renderer, const SpriteLibrary& sprites, std::filesystem::path fontFile,
            RenderWarnings& warnings);
  ~SdlCanvas();
  SdlCanvas(const SdlCanvas&) = delete;
  SdlCanvas& operator=(const SdlCanvas&) = delete;

  void drawFrame(const std::vector<DrawItem>& items, Color background);
  Letterbox letterbox() const;
  RenderStats stats() const;

 private:
  void drawSprite(const DrawItem& item);
  void drawText(const DrawItem& item, float outputScale);
  void drawRect(const DrawItem& item);
  // Places a texture whose size at scale 1 is `natural` logical pixels, the way an object's
  // transform would: mirror and squash, rotate, then move to the item's position.
  void place(SDL_Texture* texture, Vec2 natural, const DrawItem& item);
  SDL_Texture* spriteTexture(const std::string& name, const SpriteImage*& image);
  void forgetSpriteTextures();

  SDL_Renderer* renderer_;
  const SpriteLibrary& sprites_;
  RenderWarnings& warnings_;
  TextTextures texts_;
  std::map<std::string, SDL_Texture*, std::less<>> spriteTextures_;
  std::uint64_t spriteRevision_ = 0;
  SDL_Texture* white_ = nullptr;
  std::uint64_t frames_ = 0;
};

}  // namespace kip
