// kip_contact_sheet: lays screenshots out in a grid, shrunk, on one PNG, so that every stage can
// be seen at a glance (docs/stages.png is made with it by scripts/contact-sheet).
//
//   kip_contact_sheet OUT.png COLUMNS SHRINK IN.png...
#include <cstdio>
#include <string>
#include <vector>

#include "platform/render/PngFile.h"

namespace {

constexpr int kGap = 12;  // pixels between the pictures and round the edge
constexpr kip::Rgba8 kBackdrop{24, 24, 30, 255};

int usage() {
  std::fprintf(stderr, "usage: kip_contact_sheet OUT.png COLUMNS SHRINK IN.png...\n");
  return 2;
}

// Every SHRINK x SHRINK block of `in` becomes one pixel, the average of the block.
kip::PixelImage shrink(const kip::PixelImage& in, int by) {
  kip::PixelImage out;
  out.width = in.width / by;
  out.height = in.height / by;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      unsigned sum[4] = {};
      for (int dy = 0; dy < by; ++dy)
        for (int dx = 0; dx < by; ++dx) {
          const kip::Rgba8 p = in.at(x * by + dx, y * by + dy);
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      const unsigned n = static_cast<unsigned>(by * by);
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = {
          static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
          static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)};
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const int columns = std::atoi(argv[2]);
  const int by = std::atoi(argv[3]);
  if (columns < 1 || by < 1) return usage();
  std::vector<kip::PixelImage> shots;
  std::string error;
  for (int i = 4; i < argc; ++i) {
    kip::PixelImage img;
    if (!kip::loadPng(argv[i], img, &error)) {
      std::fprintf(stderr, "kip_contact_sheet: %s\n", error.c_str());
      return 2;
    }
    shots.push_back(shrink(img, by));
  }
  const int cellW = shots[0].width, cellH = shots[0].height;
  const int rows = (static_cast<int>(shots.size()) + columns - 1) / columns;
  kip::PixelImage sheet;
  sheet.width = kGap + columns * (cellW + kGap);
  sheet.height = kGap + rows * (cellH + kGap);
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height), kBackdrop);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const int ox = kGap + static_cast<int>(i) % columns * (cellW + kGap);
    const int oy = kGap + static_cast<int>(i) / columns * (cellH + kGap);
    for (int y = 0; y < std::min(cellH, shots[i].height); ++y)
      for (int x = 0; x < std::min(cellW, shots[i].width); ++x)
        sheet.pixels[static_cast<std::size_t>(oy + y) * static_cast<std::size_t>(sheet.width) +
                     static_cast<std::size_t>(ox + x)] = shots[i].at(x, y);
  }
  if (!kip::savePng(sheet, argv[1], &error)) {
    std::fprintf(stderr, "kip_contact_sheet: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
