#pragma once
// PNG files through SDL_image: screenshots out, and back in for whoever wants to look at one.
#include <filesystem>
#include <string>

#include "platform/render/Image.h"

namespace kip {

bool savePng(const PixelImage& image, const std::filesystem::path& file, std::string* error);
bool loadPng(const std::filesystem::path& file, PixelImage& out, std::string* error);

}  // namespace kip
