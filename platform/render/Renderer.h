#pragma once
// The renderer takes the frame's draw list and paints it. Two implementations share the same
// drawing code: a window's, and an offscreen one (SDL's software renderer into a surface) that
// needs no display, for headless runs, screenshots and tests.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/DrawItem.h"
#include "platform/render/Image.h"
#include "platform/render/RenderWarnings.h"
#include "platform/render/View.h"

namespace kip {

class SpriteLibrary;

// Debian's fonts-dejavu-core; without it texts are skipped with a warning.
inline constexpr const char* kTextFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct RenderStats {
  std::uint64_t frames = 0;
  std::uint64_t textRenders = 0;   // texts turned into glyph images so far (cache misses)
  std::size_t cachedTexts = 0;     // text textures held right now
  std::size_t spriteTextures = 0;  // sprite textures held right now
};

class Renderer {
 public:
  virtual ~Renderer();

  // Paints the list over `background` (opaque; the letterbox bars stay black).
  virtual void draw(const std::vector<DrawItem>& items, Color background) = 0;
  virtual void present() = 0;
  // The last drawn frame as pixels: the whole output for offscreen, the 1920x1080 view for a window.
  virtual bool captureFrame(PixelImage& out, std::string* error) = 0;
  // The last drawn frame as a PNG file.
  virtual bool saveScreenshot(const std::filesystem::path& png, std::string* error);
  // Window (or output) pixel to logical pixels, y up, letterbox-aware. Not for SDL's pointer
  // and touch events of a window: its logical size has mapped those already (app/SdlInput.h).
  virtual Vec2 windowToLogical(int x, int y) const = 0;
  virtual RenderStats stats() const = 0;

  void setWarningSink(RenderWarnings::Sink sink) { warnings_.setSink(std::move(sink)); }
  const std::vector<std::string>& warnings() const { return warnings_.all(); }

 protected:
  RenderWarnings warnings_;
};

// The 1920x1080 logical view letterboxed into width x height. Works with SDL_VIDEODRIVER=dummy
// and no display at all. Returns null with a reason in `error` when it cannot be made.
// The library must outlive the renderer.
std::unique_ptr<Renderer> makeOffscreenRenderer(const SpriteLibrary& sprites, int width = kLogicalWidth,
                                                int height = kLogicalHeight, std::string* error = nullptr,
                                                const std::filesystem::path& fontFile = kTextFontPath);

}  // namespace kip
