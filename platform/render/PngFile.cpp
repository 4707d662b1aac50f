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
// before main, and a game in a window needs none of it before a screenshot. One per process. A
// web page has no libraries to load: there SDL2_image is linked in, and these are its own.
struct ImageLibrary {
  static constexpr const char* kFile = "libSDL2_image-2.0.so.0";
  decltype(&IMG_Init) init = nullptr;
  decltype(&IMG_SavePNG_RW) savePngRw = nullptr;
  decltype(&IMG_Load) load = nullptr;
  std::string failure;  // why it could not be loaded; empty once it is

  // The library with its PNG codec started, or null with `error` set.
  static const ImageLibrary* get(const std::filesystem::path& file, std::string* error) {
    static const ImageLibrary library = [] {
      ImageLibrary l;
      static LateLibrary image({kFile});
      KIP_LATE_FUNCTION(image, l.init, IMG_Init);
      KIP_LATE_FUNCTION(image, l.savePngRw, IMG_SavePNG_RW);
      KIP_LATE_FUNCTION(image, l.load, IMG_Load);
      l.failure = image.failure();
      // IMG_Init does not stack, so once per process is both enough and harmless.
      if (l.failure.empty()) (void)l.init(IMG_INIT_PNG);
      return l;
    }();
    if (library.failure.empty()) return &library;
    setError(error, file.string() + ": " + library.failure);
    return nullptr;
  }
};

}  // namespace

bool savePng(const PixelImage& image, const std::filesystem::path& file, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    setError(error, file.string() + ": cannot write an empty or inconsistent image");
    return false;
  }
  const ImageLibrary* img = ImageLibrary::get(file, error);
  if (!img) return false;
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
  const int result = img->savePngRw(surface, out, 0);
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
  const ImageLibrary* img = ImageLibrary::get(file, error);
  if (!img) return false;
  SDL_Surface* loaded = img->load(file.string().c_str());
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
