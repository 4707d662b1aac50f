#include "platform/render/PngFile.h"
#include "platform/render/SurfaceImage.h"

#include <SDL.h>
#include <SDL_image.h>

#include "platform/core/LateLibrary.h"

namespace kip {
static_assert(sizeof(Rgba8) == 4, "pixels are copied to and from SDL surfaces byte for byte");

namespace {

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// SDL2_image, loaded the first time a PNG is read or written rather than with the program: it
// brings the JPEG, TIFF and WebP libraries and theirs, which would otherwise be mapped and started
// before main, and a game in a window needs none of it before a screenshot. One per process, its
// PNG codec started. Each function is looked up where it is called, so that a web page (where the
// library is linked in) carries only what its program calls: reading images would bring in
// SDL2_image's loaders, which the page never uses.
LateLibrary& imageLibrary() {
  static LateLibrary image({"libSDL2_image-2.0.so.0"});
  static const bool started = [] {
    decltype(&IMG_Init) init = nullptr;
    KIP_LATE_FUNCTION(image, init, IMG_Init);
    // IMG_Init does not stack, so once per process is both enough and harmless.
    if (init) (void)init(IMG_INIT_PNG);
    return true;
  }();
  (void)started;
  return image;
}

}  // namespace

bool savePng(const PixelImage& image, const std::filesystem::path& file, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    setError(error, file.string() + ": cannot write an empty or inconsistent image");
    return false;
  }
  LateLibrary& library = imageLibrary();
  decltype(&IMG_SavePNG_RW) savePngRw = nullptr;
  KIP_LATE_FUNCTION(library, savePngRw, IMG_SavePNG_RW);
  if (!savePngRw) {
    setError(error, file.string() + ": " + library.failure());
    return false;
  }
  // SDL only reads the pixels here, despite the non-const pointer it asks for.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<Rgba8*>(image.pixels.data()), image.width, image.height, 32, image.width * 4,
      SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    setError(error, file.string() + ": cannot wrap the pixels for saving: " + SDL_GetError());
    return false;
  }
  // The file is closed here, not by SDL_image, so that a write that fails at the close (a full
  // disk) is not reported as a saved screenshot.
  SDL_RWops* out = SDL_RWFromFile(file.string().c_str(), "wb");
  if (!out) {
    SDL_FreeSurface(surface);
    setError(error, file.string() + ": cannot write PNG: " + SDL_GetError());
    return false;
  }
  const int result = savePngRw(surface, out, 0);
  std::string why = result != 0 ? IMG_GetError() : "";
  const int closed = SDL_RWclose(out);
  if (closed != 0 && why.empty()) why = SDL_GetError();
  SDL_FreeSurface(surface);
  if (result != 0 || closed != 0) {
    setError(error, file.string() + ": cannot write PNG: " + why);
    return false;
  }
  return true;
}

bool loadPng(const std::filesystem::path& file, PixelImage& out, std::string* error) {
  LateLibrary& library = imageLibrary();
  decltype(&IMG_Load) load = nullptr;
  KIP_LATE_FUNCTION(library, load, IMG_Load);
  if (!load) {
    setError(error, file.string() + ": " + library.failure());
    return false;
  }
  SDL_Surface* loaded = load(file.string().c_str());
  if (!loaded) {
    setError(error, file.string() + ": cannot read image: " + IMG_GetError());
    return false;
  }
  std::string why;
  const bool copied = copySurface(loaded, out, &why);
  SDL_FreeSurface(loaded);
  if (!copied) setError(error, file.string() + ": " + why);
  return copied;
}

bool copySurface(SDL_Surface* surface, PixelImage& out, std::string* error) {
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  if (!rgba) {
    setError(error, std::string("cannot convert pixels to RGBA: ") + SDL_GetError());
    return false;
  }
  PixelImage image;
  image.width = rgba->w;
  image.height = rgba->h;
  image.pixels.resize(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h));
  SDL_LockSurface(rgba);
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch;
    SDL_memcpy(&image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->w)], row,
               static_cast<std::size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  out = std::move(image);
  return true;
}

}  // namespace kip
