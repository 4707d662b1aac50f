// What a run of kip loads: libraries that only some runs need (the PNG codecs of screenshots, the
// fonts of texts drawn, the board client's HTTP and TLS) are loaded when those runs need them,
// not before main in all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/app/KipRun.h"

namespace {

// The files the dynamic loader opened for `args` (its own report, LD_DEBUG=files).
std::string loadedFiles(const std::string& args) {
  return apptest::runKip(args, std::string("LD_DEBUG=files ") + KIP_BINARY).out;
}

TEST(StartLibraries, AHeadlessRunLoadsNoPngCodecsFontsNorHttpAndAScreenshotLoadsCodecsAndFonts) {
  const auto dir = std::filesystem::temp_directory_path() / ("kip-start-libs-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string data = " --data " + dir.string();

  const std::string plain = loadedFiles("--headless --frames 1" + data);
  EXPECT_NE(plain.find("libSDL2-2.0.so"), std::string::npos) << "LD_DEBUG gave no report";
  for (const char* late : {"libSDL2_image", "libSDL2_ttf", "libfreetype", "libkip_http", "libcpp-httplib", "libssl", "libcrypto", "libtiff"})
    EXPECT_EQ(plain.find(late), std::string::npos) << late << " was loaded by a plain run";

  const std::string shot = loadedFiles("--headless --scene Splash --seconds 1 --at 0.5 --screenshot " + (dir / "x.png").string() + data);
  // The splash's title is text: its picture needs the fonts too.
  EXPECT_NE(shot.find("libSDL2_image"), std::string::npos);
  EXPECT_NE(shot.find("libSDL2_ttf"), std::string::npos);
  EXPECT_EQ(shot.find("libkip_http"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "x.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace
