#include "platform/pathfind/NavGrid.h"

#include <algorithm>
#include <cmath>

#include "platform/core/PortableMath.h"
#include <cstring>
#include <limits>
#include <numbers>

namespace kip {
namespace {

// The turn that takes a world offset into a box's own frame (its cosine and sine).
Vec2 unturn(const StaticShape& s) {
  const float a = -s.angleDegrees * std::numbers::pi_v<float> / 180.0f;
  return {kip::portableCos(a), kip::portableSin(a)};
}

float distanceTo(const StaticShape& s, Vec2 turn, Vec2 p) {
  const Vec2 d = p - s.center;
  if (s.shape == ColliderShape::Circle) return std::max(0.0f, d.length() - s.radius);
  // Into the box's own frame, then the distance to an axis-aligned box of half extents h.
  const float c = turn.x, sn = turn.y;
  const Vec2 local{d.x * c - d.y * sn, d.x * sn + d.y * c};
  const float qx = std::fabs(local.x) - 0.5f * s.size.x;
  const float qy = std::fabs(local.y) - 0.5f * s.size.y;
  return Vec2{std::max(qx, 0.0f), std::max(qy, 0.0f)}.length();
}

}  // namespace

NavGrid::NavGrid(Vec2 min, Vec2 max, float cellSize, float clearance, std::vector<StaticShape> shapes)
    : min_(min), cellSize_(cellSize > 0 ? cellSize : 1.0f), clearance_(std::max(0.0f, clearance)),
      shapes_(std::move(shapes)) {
  // The cells near a shape, and every question of insideSolid, ask it again and again: each
  // box's turn is worked out once.
  turns_.reserve(shapes_.size());
  for (const auto& shape : shapes_) turns_.push_back(unturn(shape));
  width_ = std::max(0, static_cast<int>(std::ceil((max.x - min.x) / cellSize_ - 1e-4f)));
  height_ = std::max(0, static_cast<int>(std::ceil((max.y - min.y) / cellSize_ - 1e-4f)));
  // A cell is walkable when every shape is further than the clearance from its centre. Each
  // shape asks only the cells near it: those within its bounding box grown by the clearance and
  // a whole cell more (so that rounding cannot matter); every cell further out is surely clear
  // of it.
  walkable_.assign(static_cast<std::size_t>(width_) * height_, 1);
  const float reach = clearance_ + cellSize_;
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    const StaticShape& shape = shapes_[i];
    Vec2 half{shape.radius, shape.radius};
    if (shape.shape != ColliderShape::Circle) {
      const float c = std::fabs(turns_[i].x), sn = std::fabs(turns_[i].y);
      half = {0.5f * (c * shape.size.x + sn * shape.size.y), 0.5f * (sn * shape.size.x + c * shape.size.y)};
    }
    const Cell low = cellOf(shape.center - half - Vec2{reach, reach});
    const Cell high = cellOf(shape.center + half + Vec2{reach, reach});
    for (int y = std::max(low.y, 0); y <= std::min(high.y, height_ - 1); ++y)
      for (int x = std::max(low.x, 0); x <= std::min(high.x, width_ - 1); ++x) {
        std::uint8_t& cell = walkable_[index({x, y})];
        if (cell && !(distanceTo(shape, turns_[i], center({x, y})) > clearance_)) {
          cell = 0;
          ++blocked_;
        }
      }
  }
  // The searches ask these for every cell they expand; worked out once here, over a copy of the
  // grid with a ring of walls round it, so that no neighbour needs a bounds check. The bits in
  // the order of kSteps: east, west, north, south, then the diagonals, each of which needs both
  // cells beside it free (no corner cutting).
  static_assert(kSteps[0][0] == 1 && kSteps[1][0] == -1 && kSteps[2][1] == 1 && kSteps[3][1] == -1);
  static_assert(kSteps[4][0] == 1 && kSteps[4][1] == 1 && kSteps[5][0] == 1 && kSteps[5][1] == -1);
  static_assert(kSteps[6][0] == -1 && kSteps[6][1] == 1 && kSteps[7][0] == -1 && kSteps[7][1] == -1);
  const int paddedWidth = width_ + 2;
  // Eight bytes more at the end, so that the last word of the last row can be read whole.
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(paddedWidth) * (height_ + 2) + 8, 0);
  for (int y = 0; y < height_; ++y)
    std::copy_n(walkable_.begin() + index({0, y}), width_, padded.begin() + (y + 1) * paddedWidth + 1);
  // Eight cells at a time: each byte is 0 or 1, so shifting a word by fewer than eight bits
  // moves every byte's bit within its own byte. Past a row's end the bytes read are the next
  // row's; what they give is not kept.
  moves_.assign(walkable_.size(), 0);
  auto word = [](const std::uint8_t* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* out = moves_.data() + index({0, y});
    const std::uint8_t* row = padded.data() + (y + 1) * paddedWidth + 1;
    for (int x = 0; x < width_; x += 8) {
      const std::uint8_t* here = row + x;
      const std::uint64_t e = word(here + 1), w = word(here - 1), n = word(here + paddedWidth), s = word(here - paddedWidth);
      const std::uint64_t ne = word(here + paddedWidth + 1) & e & n, se = word(here + 1 - paddedWidth) & e & s;
      const std::uint64_t nw = word(here + paddedWidth - 1) & w & n, sw = word(here - paddedWidth - 1) & w & s;
      const std::uint64_t m = e | w << 1 | n << 2 | s << 3 | ne << 4 | se << 5 | nw << 6 | sw << 7;
      std::memcpy(out + x, &m, static_cast<std::size_t>(std::min(8, width_ - x)));
    }
  }
}

int NavGrid::walkableCount() const { return static_cast<int>(walkable_.size()) - blocked_; }

Cell NavGrid::cellOf(Vec2 p) const {
  return {static_cast<int>(std::floor((p.x - min_.x) / cellSize_)),
          static_cast<int>(std::floor((p.y - min_.y) / cellSize_))};
}

Vec2 NavGrid::center(Cell c) const {
  return {min_.x + (static_cast<float>(c.x) + 0.5f) * cellSize_, min_.y + (static_cast<float>(c.y) + 0.5f) * cellSize_};
}

float NavGrid::distanceToSolid(Vec2 p) const {
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < shapes_.size(); ++i) best = std::min(best, distanceTo(shapes_[i], turns_[i], p));
  return best;
}

bool NavGrid::insideSolid(Vec2 p) const { return distanceToSolid(p) <= 0.0f; }

}  // namespace kip
