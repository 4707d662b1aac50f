// Preloaded by bench_startup into both programs it times: notes the moment the first frame has
// been handed to the screen (SDL_RenderPresent returned), so that what is measured is the first
// frame, not the whole run. The moment (CLOCK_MONOTONIC, nanoseconds) goes to the file named by
// KIP_FIRST_PRESENT_FILE; the programs themselves know nothing of it.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const auto real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  static bool noted = false;
  real(renderer);
  if (noted) return;
  noted = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* path = std::getenv("KIP_FIRST_PRESENT_FILE")) {
    if (FILE* f = std::fopen(path, "w")) {
      std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fclose(f);
    }
  }
}
