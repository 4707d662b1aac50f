// The offscreen renderer: SDL's software renderer painting into a plain surface. It needs no
// window and no display, which is what headless runs, screenshots and tests want.
#include <SDL.h>

#include "platform/render/Renderer.h"
#include "platform/render/SdlCanvas.h"
#include "platform/render/SurfaceImage.h"

namespace kip {
namespace {

// With both sides at the limit, the 32-bit surface takes 16384 x 16384 x 4 bytes, which is 1 GiB.
constexpr int kMaxOffscreenSide = 16384;

class OffscreenRenderer final : public Renderer {
 public:
  // Takes over the surface and the renderer, which the destructor frees. warnings_ sits in the
  // base class, so it is already built when the canvas receives a reference to it, and it outlives
  // the canvas.
  OffscreenRenderer(SDL_Surface* surface, SDL_Renderer* renderer, const SpriteLibrary& sprites,
                    const std::filesystem::path& fontFile)
      : surface_(surface), renderer_(renderer),
        canvas_(std::make_unique<SdlCanvas>(renderer, sprites, fontFile, warnings_)) {}

  ~OffscreenRenderer() override {
    canvas_.reset();  // its textures belong to the renderer, so they go first
    // The renderer paints into the surface, so the surface is freed after it.
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
  }

  void draw(const std::vector<DrawItem>& items, Color background) override {
    canvas_->drawFrame(items, background);
    drawn_ = true;
  }

  void present() override { SDL_RenderPresent(renderer_); }

  // Gives the whole surface, letterbox bars included. On failure `out` keeps its old contents,
  // because copySurface assigns it only once the copy is complete.
  bool captureFrame(PixelImage& out, std::string* error) override {
    if (!drawn_) {
      if (error) *error = "nothing has been drawn yet";
      return false;
    }
    // SDL batches drawing; the surface only holds the frame once the batch has run.
    SDL_RenderFlush(renderer_);
    std::string why;
    if (!copySurface(surface_, out, &why)) {
      if (error) *error = "cannot read the frame: " + why;
      return false;
    }
    return true;
  }

  // The surface is the output here, so its fixed size decides the letterbox.
  Vec2 windowToLogical(int x, int y) const override {
    return outputToLogical(letterboxFor(surface_->w, surface_->h), static_cast<float>(x), static_cast<float>(y));
  }

  RenderStats stats() const override { return canvas_->stats(); }

 private:
  SDL_Surface* surface_;
  SDL_Renderer* renderer_;
  std::unique_ptr<SdlCanvas> canvas_;
  bool drawn_ = false;
};

}  // namespace

// Each failing step frees what the earlier steps made before returning null; after the last step
// the object owns both handles.
std::unique_ptr<Renderer> makeOffscreenRenderer(const SpriteLibrary& sprites, int width, int height,
                                                std::string* error, const std::filesystem::path& fontFile) {
  auto fail = [&](std::string message) -> std::unique_ptr<Renderer> {
    if (error) *error = std::move(message);
    return nullptr;
  };
  if (width < 1 || height < 1 || width > kMaxOffscreenSide || height > kMaxOffscreenSide) {
    return fail("offscreen renderer size " + std::to_string(width) + "x" + std::to_string(height) +
                " is not usable: each side must be 1.." + std::to_string(kMaxOffscreenSide));
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return fail(std::string("cannot create the offscreen surface: ") + SDL_GetError());
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  if (!renderer) {
    SDL_FreeSurface(surface);
    return fail(std::string("cannot create the software renderer: ") + SDL_GetError());
  }
  // SdlCanvas works in logical coordinates and does not set this size itself, so it has to be in
  // place before the first drawFrame.
  SDL_RenderSetLogicalSize(renderer, kLogicalWidth, kLogicalHeight);
  return std::make_unique<OffscreenRenderer>(surface, renderer, sprites, fontFile);
}

}  // namespace kip
