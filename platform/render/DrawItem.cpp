#include "platform/render/DrawItem.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kip {

std::vector<std::size_t> drawingOrder(const std::vector<DrawItem>& items) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A NaN z would break the ordering the sort relies on; such an item is painted at z 0.
  auto depth = [&](std::size_t i) {
    const float z = items[i].position.z;
    return std::isnan(z) ? 0.0f : z;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].layer != items[b].layer) return items[a].layer == DrawLayer::World;
    return depth(a) > depth(b);
  });
  return order;
}

}  // namespace kip
