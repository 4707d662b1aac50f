#include "game/effects/BrstPrtcl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/effects/Motion.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {

// A spread that looks scattered but is the same on every run and takes nothing from the game's
// random numbers: a hash of the burst's object and the spark's number.
float scatter(std::uint64_t seed, int i) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(i) * 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 29;
  return static_cast<float>(x >> 40) / static_cast<float>(1ULL << 24);  // 0..1
}

}  // namespace

void BrstPrtcl::describe(kip::Describe& d) {
  d.setting("cnt", cnt).setting("spd", spd).setting("tme", tme).setting("sz", sz).setting("grv", grv);
  d.setting("clr0", clr0).setting("clr1", clr1);
  d.state("age", age).state("live", live);
}

void BrstPrtcl::start() {
  age = 0;
  from = object().position();
  live = cnt > 0 && tme > 0 && !motion::reduced(engine());
  if (!live) return;
  vel.clear();
  vel.reserve(static_cast<std::size_t>(cnt));
  const float turn = 6.2831853f / static_cast<float>(cnt);
  for (int i = 0; i < cnt; ++i) {
    const float angle = turn * (static_cast<float>(i) + 0.8f * (scatter(object().id(), i) - 0.5f));
    // Upward a little more: sparks that leap before they fall read as a pop.
    const float speed = spd * (0.55f + 0.45f * scatter(object().id(), i + cnt));
    vel.push_back({speed * std::cos(angle), speed * std::sin(angle) + 0.3f * spd});
  }
}

void BrstPrtcl::update() {
  if (!live) return;
  age += engine().deltaTime();
  if (age >= tme) live = false;
}

kip::Vec2 BrstPrtcl::sparkOffset(int i, float t) const {
  if (i < 0 || i >= static_cast<int>(vel.size())) return {0, 0};
  const kip::Vec2 v = vel[static_cast<std::size_t>(i)];
  return {v.x * t, v.y * t - 0.5f * grv * t * t};
}

void BrstPrtcl::draw(kip::DrawList& out) const {
  if (!live) return;
  const float left = 1.0f - age / tme;
  for (int i = 0; i < static_cast<int>(vel.size()); ++i) {
    kip::DrawItem d;
    d.kind = kip::DrawKind::Rect;
    const kip::Vec2 off = sparkOffset(i, age);
    // Just in front of the effect they come from.
    d.position = {from.x + off.x, from.y + off.y, from.z - 0.01f};
    const float side = sz * (0.4f + 0.6f * left);
    d.size = {side, side};
    d.rotationZ = 45.0f;
    d.color = i % 2 ? clr1 : clr0;
    d.color.a *= std::min(1.0f, 2.0f * left);
    out.push_back(d);
  }
}
