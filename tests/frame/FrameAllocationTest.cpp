// A steady frame of a stage allocates nothing on the heap: this program counts every operator
// new, and the shipped stages are run with the shipped scripts, as the headless runner runs them,
// frame by frame. A frame is steady when neither it nor the frame before made or destroyed an
// object or started a component (then the game itself reacts: tweens, delayed destructions, and
// the engine's lists grow to their new size once).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "app/ScriptedInput.h"
#include "game/Game.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputScript.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// The replacements hand out malloc's memory and give it back to free, as a pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The library's temporary buffers come through these; replaced too, so that every allocation
// is counted and each pairs with the free below (a sanitizer checks the pairs).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::filesystem::path kAssets = std::filesystem::path(KIP_SOURCE_DIR) / "assets";

struct Case {
  const char* scene;
  const char* script;  // empty: the player stands still
};

// The highest object id, the number of objects and of started components: all unchanged means
// nothing was made, destroyed or started in the frame.
struct Population {
  std::uint64_t lastId = 0;
  std::size_t objects = 0;
  std::size_t started = 0;
  bool operator==(const Population&) const = default;
};
Population population(const kip::Engine& engine) {
  const auto all = engine.objects();
  Population p{all.empty() ? 0 : all.back()->id(), all.size(), 0};
  for (const kip::Object* o : all)
    for (const auto& c : o->components()) p.started += c->started() ? 1 : 0;
  return p;
}

TEST(FrameAllocation, ASteadyFrameOfAStageAllocatesNothing) {
  const Case cases[] = {{"Stage1", ""}, {"Stage2", ""}, {"Stage3", ""}, {"Stage4", ""}, {"Stage5", ""}, {"Stage6", ""},
                        {"Stage7", ""}, {"Stage8", ""}, {"Stage1", "stage1-pickups.input"},
                        {"Stage1", "stage1-all-bombs.input"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + c.script);
    game::resetFlags();
    std::string error;
    kip::SoundBank sounds;
    ASSERT_TRUE(sounds.load(kAssets / "sounds" / "sounds.json", &error)) << error;
    auto audio = kip::makeHeadlessAudio(sounds);
    kip::Engine engine(game::components(), kAssets);
    game::registerFlags(engine.flags());
    engine.setAudio(audio.get());
    engine.random().reseed(1);
    ASSERT_TRUE(engine.loadSceneNow(c.scene, error)) << error;
    std::optional<kip::InputScript> script;
    if (*c.script) {
      script = kip::InputScript::load((kAssets / "scripts" / c.script).string(), error);
      ASSERT_TRUE(script) << error;
    }

    int steady = 0, allocating = 0;
    std::string first;
    bool calmBefore = false;  // the frame before changed nothing
    for (int frame = 0; frame < 1800; ++frame) {  // 30 s at 60 frames a second
      if (script)
        for (const auto& e : script->take(engine.unscaledTime())) app::applyInputEvent(engine, e);
      const auto before = population(engine);
      const std::string scene = engine.sceneName();
      allocations = 0;
      counting = true;
      const std::string failed = engine.step(1.0 / 60.0);
      counting = false;
      const long made = allocations;
      ASSERT_EQ(failed, "");
      const bool calm = population(engine) == before && engine.sceneName() == scene;
      const bool counts = calm && calmBefore;
      calmBefore = calm;
      if (!counts) continue;
      ++steady;
      if (made > 0) {
        if (first.empty()) first = "frame " + std::to_string(frame) + ": " + std::to_string(made) + " allocations";
        ++allocating;
      }
    }
    EXPECT_GT(steady, 1000);
    EXPECT_EQ(allocating, 0) << first;
  }
}

}  // namespace
