// Libraries loaded when first needed (platform/core/LateLibrary.h): the SDL2_image of screenshots
// and, through the same class, the sound mixer and the board client's HTTP module.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>

#include "platform/core/LateLibrary.h"
#include "platform/render/PngFile.h"

namespace kip {
namespace {

// Loads real shared libraries at run time and calls into them, first directly and then by way of
// the PNG functions. The first test walks a table of file lists and symbols, expecting either a
// callable function or a failure text. The second saves a small image, loads it back and compares
// the pixels, which needs both directions to work.
TEST(LateLibrary, LoadsTheFirstFileThatExistsAndFindsItsFunctionsOrSaysWhatIsMissing) {
  using Version = void (*)(SDL_version*);
  struct Case {
    const char* what;
    std::initializer_list<std::filesystem::path> files;
    const char* symbol;
    bool found;
    std::string failure;  // its start, when not found
  };
  const Case cases[] = {
      {"a library by its bare name", {"libSDL2-2.0.so.0"}, "SDL_GetVersion", true, ""},
      {"the second of two files, the first missing",
       {"/nonexistent/libSDL2-2.0.so.0", "libSDL2-2.0.so.0"}, "SDL_GetVersion", true, ""},
      {"no file at all", {"/nonexistent/libkip_none.so", "libkip_none.so"}, "SDL_GetVersion", false,
       "cannot load libkip_none.so: "},
      {"a function the library does not have", {"libSDL2-2.0.so.0"}, "SDL_NoSuchFunction", false,
       "libSDL2-2.0.so.0 has no SDL_NoSuchFunction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LateLibrary library(c.files);
    // Starts as a non-null dummy, so the null expected in the failing cases must have been written
    // by find().
    Version version = reinterpret_cast<Version>(1);
    library.find(version, c.symbol);
    if (c.found) {
      ASSERT_NE(version, nullptr);
      EXPECT_TRUE(library.failure().empty()) << library.failure();
      SDL_version v{};
      version(&v);  // the real function, callable
      // Only the major version is compared, since the installed library may be a different minor
      // release from the headers.
      EXPECT_EQ(v.major, SDL_MAJOR_VERSION);
    } else {
      EXPECT_EQ(version, nullptr);
      // rfind from position 0 tests for a prefix; the loader's own words after it can vary between
      // systems.
      EXPECT_EQ(library.failure().rfind(c.failure, 0), 0u) << library.failure();
    }
  }
}

TEST(LateLibrary, APngWrittenAndReadThroughTheLateSdlImageKeepsItsPixels) {
  PixelImage image;
  image.width = 3;
  image.height = 2;
  for (int i = 0; i < 6; ++i)
    image.pixels.push_back(Rgba8{static_cast<std::uint8_t>(40 * i), 200, static_cast<std::uint8_t>(255 - i), 255});
  // The process id keeps test runs at the same time from sharing a file.
  const auto file = std::filesystem::temp_directory_path() / ("kip-late-png-" + std::to_string(getpid()) + ".png");
  std::string error;
  ASSERT_TRUE(savePng(image, file, &error)) << error;
  PixelImage back;
  ASSERT_TRUE(loadPng(file, back, &error)) << error;
  std::filesystem::remove(file);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_TRUE(back.pixels == image.pixels);
  // The file was removed above, so loading must return false and name the path.
  EXPECT_FALSE(loadPng(file, back, &error));  // gone: a clear error, not a crash
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
}

}  // namespace
}  // namespace kip
