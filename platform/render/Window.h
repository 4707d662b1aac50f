#pragma once
// The desktop window: resizable, the 1920x1080 logical view letterboxed into it, fullscreen on
// F11 or Alt+Enter. The window owns SDL's video subsystem for as long as it is open.
#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/Renderer.h"

namespace kip {

class SpriteLibrary;
class WindowRenderer;

class Window {
 public:
  // Null with a reason in `error` when SDL video, the window or its renderer cannot be had.
  // The library must outlive the window.
  static std::unique_ptr<Window> open(const std::string& title, const SpriteLibrary& sprites,
                                      std::string* error, int width = 1280, int height = 720,
                                      const std::filesystem::path& fontFile = kTextFontPath);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Renderer& renderer();
  void toggleFullscreen();
  bool isFullscreen() const { return fullscreen_; }
  // Handles the window's own keys (F11, Alt+Enter). Returns false for events it consumed,
  // true for events the game should still see.
  bool handleEvent(const SDL_Event& event);
  SDL_Window* sdlWindow() const { return window_; }

 private:
  Window() = default;

  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowRenderer> renderer_;
  bool fullscreen_ = false;
};

}  // namespace kip
