#include "platform/render/Window.h"

#include "platform/render/SdlCanvas.h"
#include "platform/render/SpriteLibrary.h"

namespace kip {

// The window's renderer. Screenshots repaint the last frame offscreen rather than reading the
// window back: after present() the back buffer's contents are undefined, and this way a
// screenshot is the clean 1920x1080 view whatever the window's size.
class WindowRenderer final : public Renderer {
 public:
  WindowRenderer(SDL_Window* window, SDL_Renderer* renderer, const SpriteLibrary& sprites,
                 const std::filesystem::path& fontFile)
      : window_(window), renderer_(renderer), sprites_(sprites), fontFile_(fontFile),
        canvas_(std::make_unique<SdlCanvas>(renderer, sprites, fontFile, warnings_)) {}

  ~WindowRenderer() override {
    canvas_.reset();
    SDL_DestroyRenderer(renderer_);
  }

  void draw(const std::vector<DrawItem>& items, Color background) override {
    canvas_->drawFrame(items, background);
    lastItems_ = items;
    lastBackground_ = background;
    drawn_ = true;
  }

  void present() override { SDL_RenderPresent(renderer_); }

  bool captureFrame(PixelImage& out, std::string* error) override {
    if (!drawn_) {
      if (error) *error = "nothing has been drawn yet";
      return false;
    }
    if (!offscreen_) {
      offscreen_ = makeOffscreenRenderer(sprites_, kLogicalWidth, kLogicalHeight, error, fontFile_);
      if (!offscreen_) return false;
    }
    offscreen_->draw(lastItems_, lastBackground_);
    return offscreen_->captureFrame(out, error);
  }

  Vec2 windowToLogical(int x, int y) const override {
    int outW = 0;
    int outH = 0;
    int winW = 0;
    int winH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_GetWindowSize(window_, &winW, &winH);
    return kip::windowToLogical(winW, winH, outW, outH, static_cast<float>(x), static_cast<float>(y));
  }

  RenderStats stats() const override { return canvas_->stats(); }

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  const SpriteLibrary& sprites_;
  std::filesystem::path fontFile_;
  std::unique_ptr<SdlCanvas> canvas_;
  std::vector<DrawItem> lastItems_;
  Color lastBackground_;
  bool drawn_ = false;
  std::unique_ptr<Renderer> offscreen_;
};

std::unique_ptr<Window> Window::open(const std::string& title, const SpriteLibrary& sprites, std::string* error,
                                     int width, int height, const std::filesystem::path& fontFile) {
  auto fail = [&](std::string message) -> std::unique_ptr<Window> {
    if (error) *error = std::move(message);
    return nullptr;
  };
  if (width < 1 || height < 1) {
    return fail("window size " + std::to_string(width) + "x" + std::to_string(height) + " is not usable");
  }
  std::unique_ptr<Window> window(new Window());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("cannot start SDL video: ") + SDL_GetError());
  window->videoStarted_ = true;

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
#ifdef __EMSCRIPTEN__
  // A page's renderer is always OpenGL ES 2 (WebGL 1). Asked for from the start, the window is
  // made once: SDL's renderer would otherwise take a plain window down and make it again for
  // OpenGL, which on a slow phone is a good part of the time before the first frame.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  flags |= SDL_WINDOW_OPENGL;
#endif
  window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window->window_) return fail(std::string("cannot open the window: ") + SDL_GetError());

  // Prefer the graphics card with vsync; a machine without one still gets a picture.
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return fail(std::string("cannot create a renderer for the window: ") + SDL_GetError());
  // SDL keeps the letterbox right as the window is resized.
  SDL_RenderSetLogicalSize(renderer, kLogicalWidth, kLogicalHeight);
  window->renderer_ = std::make_unique<WindowRenderer>(window->window_, renderer, sprites, fontFile);
  return window;
}

Window::~Window() {
  renderer_.reset();
  if (window_) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Renderer& Window::renderer() { return *renderer_; }

void Window::toggleFullscreen() {
  const bool wanted = !fullscreen_;
  // Desktop fullscreen keeps the screen's own mode, so nothing flickers through a mode switch.
  if (SDL_SetWindowFullscreen(window_, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = wanted;
}

bool Window::handleEvent(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return true;
  const SDL_Keysym& key = event.key.keysym;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
  const bool ours = key.sym == SDLK_F11 || (alt && enter);
  if (!ours) return true;
  // Both halves of the press are ours; the toggle happens once, on the first down.
  if (event.type == SDL_KEYDOWN && event.key.repeat == 0) toggleFullscreen();
  return false;
}

}  // namespace kip
