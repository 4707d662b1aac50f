#pragma once
// Where draw items land on the screen, as the offscreen renderer (the one --screenshot uses)
// draws them alone: measured in pixels, not estimated from sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/DrawList.h"
#include "platform/core/Screen.h"
#include "platform/render/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteLibrary.h"

namespace drawn {

// Screen pixels, y downwards; x1 < 0 when nothing of it shows.
struct PixelBox {
  int x0 = kip::kLogicalWidth, y0 = kip::kLogicalHeight, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  bool overlaps(const PixelBox& o) const {
    return !empty() && !o.empty() && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
  }
};

// The pixels `items`, drawn white over black, light up.
inline PixelBox boxOf(const kip::DrawList& items) {
  PixelBox box;
  kip::SpriteLibrary sprites;
  std::string error;
  EXPECT_TRUE(sprites.loadDirectory(std::filesystem::path(KIP_SOURCE_DIR) / "assets" / "sprites", &error)) << error;
  std::unique_ptr<kip::Renderer> renderer =
      kip::makeOffscreenRenderer(sprites, kip::kLogicalWidth, kip::kLogicalHeight, &error);
  if (!renderer) {
    ADD_FAILURE() << error;
    return box;
  }
  kip::DrawList white = items;
  for (kip::DrawItem& item : white) item.color = {1, 1, 1, 1};
  renderer->draw(white, {0, 0, 0, 1});
  kip::PixelImage frame;
  EXPECT_TRUE(renderer->captureFrame(frame, &error)) << error;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const kip::Rgba8 p = frame.at(x, y);
      if (std::max({p.r, p.g, p.b}) < 64) continue;
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  return box;
}

}  // namespace drawn
