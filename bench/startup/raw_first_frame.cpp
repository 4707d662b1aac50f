// The floor for the game's first frame: a bare SDL2 program that opens the window the game opens
// (same size, flags and renderer), clears it, draws the kinds of things the game's canvas draws
// (blended, tinted, turned pixel-art quads as sprites are; a smoothly scaled texture made from a
// surface, as text is; a plain rectangle),
// shows that one frame and ends. A graphics driver compiles its programs for the first draw of
// each kind, so the floor must draw the same kinds. bench_startup runs it beside `kip --frames 1`, turn about, so that both meet the same
// machine; the game's start is measured against this one.
#include <SDL.h>

#include <cstdio>

#include "platform/core/Screen.h"

int main(int, char**) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "raw_first_frame: %s\n", SDL_GetError());
    return 2;
  }
  SDL_Window* window = SDL_CreateWindow("Kip", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    std::fprintf(stderr, "raw_first_frame: %s\n", SDL_GetError());
    return 2;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "raw_first_frame: %s\n", SDL_GetError());
    return 2;
  }
  SDL_RenderSetLogicalSize(renderer, kip::kLogicalWidth, kip::kLogicalHeight);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
  }
  SDL_SetRenderDrawColor(renderer, 20, 26, 51, 255);
  SDL_RenderClear(renderer);
  // A 16x16 sprite with a transparent border, made in memory.
  Uint32 pixels[16 * 16];
  for (int i = 0; i < 16 * 16; ++i) {
    const int x = i % 16, y = i / 16;
    pixels[i] = x == 0 || y == 0 || x == 15 || y == 15 ? 0u : 0xff30c0f0u;
  }
  SDL_Texture* sprite = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 16, 16);
  if (!sprite) {
    std::fprintf(stderr, "raw_first_frame: %s\n", SDL_GetError());
    return 2;
  }
  SDL_UpdateTexture(sprite, nullptr, pixels, 16 * sizeof(Uint32));
  SDL_SetTextureBlendMode(sprite, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(sprite, SDL_ScaleModeNearest);
  for (int i = 0; i < 80; ++i) {
    const SDL_FRect r{40.0f + 22.0f * i, 300.0f + static_cast<float>(i % 7) * 60.0f, 64, 64};
    SDL_SetTextureColorMod(sprite, 255, static_cast<Uint8>(128 + i), 255);
    SDL_SetTextureAlphaMod(sprite, static_cast<Uint8>(155 + i));
    SDL_RenderCopyExF(renderer, sprite, nullptr, &r, 3.0 * i, nullptr, i % 2 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
  }
  // A line of "text": a surface of blended glyph-like pixels, scaled smoothly.
  SDL_Surface* glyphs = SDL_CreateRGBSurfaceWithFormat(0, 200, 40, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!glyphs) {
    std::fprintf(stderr, "raw_first_frame: %s\n", SDL_GetError());
    return 2;
  }
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x)
      static_cast<Uint32*>(glyphs->pixels)[y * glyphs->pitch / 4 + x] = (x / 8 + y / 8) % 2 ? 0xffffffffu : 0x00ffffffu;
  SDL_Texture* text = SDL_CreateTextureFromSurface(renderer, glyphs);
  SDL_FreeSurface(glyphs);
  if (!text) {
    std::fprintf(stderr, "raw_first_frame: %s\n", SDL_GetError());
    return 2;
  }
  SDL_SetTextureBlendMode(text, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(text, SDL_ScaleModeLinear);
  for (int i = 0; i < 4; ++i) {
    const SDL_FRect r{100.0f + 400.0f * i, 100.0f, 300, 60};
    SDL_SetTextureColorMod(text, 255, 255, static_cast<Uint8>(100 + 40 * i));
    SDL_RenderCopyExF(renderer, text, nullptr, &r, 0, nullptr, SDL_FLIP_NONE);
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, 240, 200, 60, 255);
  const SDL_Rect bar{0, 1000, 1920, 80};
  SDL_RenderFillRect(renderer, &bar);
  SDL_RenderPresent(renderer);
  SDL_DestroyTexture(text);
  SDL_DestroyTexture(sprite);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  return 0;
}
