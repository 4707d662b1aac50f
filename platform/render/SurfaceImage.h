#pragma once
// Copying an SDL surface of any pixel format out as RGBA bytes (used by capture and PNG loading).
#include <SDL.h>

#include <string>

#include "platform/render/Image.h"

namespace kip {

bool copySurface(SDL_Surface* surface, PixelImage& out, std::string* error);

}  // namespace kip
