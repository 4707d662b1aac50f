#include "game/player/BmbOrderManager.h"

#include <array>
#include <string>

#include "platform/engine/Engine.h"

namespace {

// The fuse sits just over the lit bomb.
constexpr float kFuseHeight = 0.25f;
// Slots 0..19 always take a place in the order, set or not, so that level designers can leave
// gaps; the later slots only count when used.
constexpr int kFixedSlots = 20;

const std::array<std::string, BmbOrderManager::kSlots>& slotNames() {
  static const std::array<std::string, BmbOrderManager::kSlots> names = [] {
    std::array<std::string, BmbOrderManager::kSlots> n;
    for (int i = 0; i < BmbOrderManager::kSlots; ++i) n[static_cast<std::size_t>(i)] = "bmb" + std::to_string(i);
    return n;
  }();
  return names;
}

}  // namespace

void BmbOrderManager::describe(kip::Describe& d) {
  d.setting("bmbList", bmbList);
  for (int i = 0; i < kSlots; ++i) d.setting(slotNames()[static_cast<std::size_t>(i)].c_str(), bmb[i]);
  d.setting("Prfb_BmbFuse", Prfb_BmbFuse);
  d.state("bmbCnter", bmbCnter).state("thisBmbFuse", thisBmbFuse);
  d.operation("AddBmbs", &BmbOrderManager::AddBmbs)
      .operation("firstBomb", &BmbOrderManager::firstBomb)
      .operation("BmbSelector", &BmbOrderManager::BmbSelector);
}

void BmbOrderManager::start() {
  AddBmbs();
  bmbCnter = 0;
  ChkBmb = false;
  // A moment later, so the stage's other objects are all in place before the first light.
  invoke("firstBomb", 0.01);
}

void BmbOrderManager::update() {
  if (!ChkBmb) return;
  ChkBmb = false;
  BmbSelector();
}

void BmbOrderManager::AddBmbs() {
  for (int i = 0; i < kFixedSlots; ++i) bmbList.push_back(bmb[i]);
  for (int i = kFixedSlots; i < kSlots; ++i)
    if (bmb[i]) bmbList.push_back(bmb[i]);
}

void BmbOrderManager::light(kip::Object& bomb) {
  bomb.setTag("CurrentFreBmb");
  const kip::Vec3 p = bomb.position();
  kip::Object* fuse = engine().instantiate(Prfb_BmbFuse, kip::Vec3{p.x, p.y + kFuseHeight, p.z});
  thisBmbFuse = fuse ? fuse->ref() : kip::ObjectRef{};
}

void BmbOrderManager::firstBomb() {
  // With slot 0 empty the stage starts with nothing lit; the first bomb taken lights the next.
  if (bmbList.empty() || !bmbList.front()) return;
  light(*bmbList.front());
}

void BmbOrderManager::BmbSelector() {
  const int size = static_cast<int>(bmbList.size());
  // The lit bomb is still there: some other bomb was taken, and the light stays put.
  if (bmbCnter < size && bmbList[static_cast<std::size_t>(bmbCnter)]) return;
  while (bmbCnter < size && !bmbList[static_cast<std::size_t>(bmbCnter)]) ++bmbCnter;
  // Past the end: that was the last bomb; the stage manager clears the old fuse with the stage.
  if (bmbCnter >= size) return;
  engine().destroy(thisBmbFuse.get());
  light(*bmbList[static_cast<std::size_t>(bmbCnter)]);
}
