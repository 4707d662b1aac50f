#pragma once
// The order in which the renderer paints the engine's draw list (core/DrawList.h).
#include <cstddef>
#include <vector>

#include "platform/core/DrawList.h"

namespace kip {

// Indices into `items` in the order they are painted: World then Ui, far (large z) to near,
// and list order among equal z so the later item ends up in front.
std::vector<std::size_t> drawingOrder(const std::vector<DrawItem>& items);

}  // namespace kip
