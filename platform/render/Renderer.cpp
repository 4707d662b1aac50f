/*
 * Turns a renderer's last drawn frame into a PNG: the virtual captureFrame supplies the pixels and
 * savePng writes them.
 */
#include "platform/render/Renderer.h"

#include "platform/render/PngFile.h"

namespace kip {

Renderer::~Renderer() = default;

bool Renderer::saveScreenshot(const std::filesystem::path& png, std::string* error) {
  PixelImage frame;
  std::string why;
  if (!captureFrame(frame, &why)) {
    if (error) *error = png.string() + ": no screenshot: " + why;
    return false;
  }
  return savePng(frame, png, error);
}

}  // namespace kip
