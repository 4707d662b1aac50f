#pragma once
// What the player, bomb and score tests share: a harness that runs the game's own components
// with every flag back at its start value, marker templates whose creations show in the trace,
// and small readers of that trace.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/Game.h"
#include "platform/engine/Engine.h"
#include "tests/support/EngineTestKit.h"

namespace playertest {

// The fixed physics step of every test scene: with frames of this length each frame runs
// exactly one physics step, at its start, so a force added in frame k shows in frame k+1.
constexpr double kStep = 0.02;

class GameHarness : public kiptest::EngineHarness {
 public:
  explicit GameHarness(kip::ComponentRegistry registry = game::components()) : EngineHarness(std::move(registry)) {
    game::resetFlags();
    game::registerFlags(engine.flags());
  }

  // Empty templates: only their creation (template and position in the trace) matters.
  void addMarkers(std::initializer_list<const char*> names) {
    for (const char* n : names) addTemplate(n, std::string(R"({"name": ")") + n + "\"}");
  }

  // "create" events, optionally only those of one template, in the order they happened.
  std::vector<nlohmann::json> created(const std::string& templateName = "") const {
    std::vector<nlohmann::json> found;
    for (auto& e : events("create"))
      if (templateName.empty() || e["template"] == templateName) found.push_back(e);
    return found;
  }
  std::vector<std::string> createdTemplates() const {
    std::vector<std::string> names;
    for (auto& e : created()) names.push_back(e["template"].get<std::string>());
    return names;
  }

  kip::Object& object(const std::string& name) {
    kip::Object* o = engine.findByName(name);
    if (!o) throw std::runtime_error("the scene has no object named " + name);
    return *o;
  }
  template <typename T>
  T& component(const std::string& objectName) {
    T* c = object(objectName).getComponent<T>();
    if (!c) throw std::runtime_error("object " + objectName + " lacks the component under test");
    return *c;
  }

  // Runs frames until the last frame run is the one whose time() is `seconds`.
  void runThrough(double seconds, double dt) { runUntil(seconds + dt * 0.5, dt); }
};

inline kip::Vec3 positionOf(const nlohmann::json& createEvent) {
  const auto& p = createEvent["pos"];
  return {p[0].get<float>(), p[1].get<float>(), p[2].get<float>()};
}

#define EXPECT_VEC3_NEAR(actual, expected, tolerance)  \
  do {                                                 \
    const kip::Vec3 a_ = (actual), e_ = (expected);    \
    EXPECT_NEAR(a_.x, e_.x, tolerance) << "x";         \
    EXPECT_NEAR(a_.y, e_.y, tolerance) << "y";         \
    EXPECT_NEAR(a_.z, e_.z, tolerance) << "z";         \
  } while (0)

// Names parameterised cases after their table row.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

}  // namespace playertest
