#pragma once
// What the engine tests share: a journal the test components write their steps into (so one
// assertion reads the order of a whole frame), a probe component whose steps a test can hook,
// the registry that knows it, and an engine whose assets live in a fresh folder for the tests
// that go through files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "tests/support/EngineTestKit.h"

namespace kiptest {

// Every step of every probe, in the order the engine ran them: "label.step".
inline std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}
inline void note(const std::string& line) { journal().push_back(line); }

// Entries of the journal that start with `prefix`.
inline std::vector<std::string> journalOf(const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : journal())
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

// The journal without the physics steps, for tests about the order of everything else.
inline std::vector<std::string> journalWithoutPhysics() {
  std::vector<std::string> found;
  for (const auto& line : journal())
    if (line.find(".fixed") == std::string::npos) found.push_back(line);
  return found;
}

// A component that writes each of its steps to the journal and runs whatever the test hooks on.
// One class serves several registered names (Early, Probe, Late), so a test can mix execution
// orders without writing a class per order.
class Probe : public kip::Component {
 public:
  using Hook = std::function<void(Probe&)>;

  // Settings, one of each kind the data loader checks.
  std::string label = "probe";
  float speed = 0;
  int count = 0;
  bool armed = false;
  kip::Vec3 spot;
  kip::ObjectRef target;
  kip::TemplateRef spawn;
  kip::SpriteRef look;
  std::vector<kip::ObjectRef> others;

  int starts = 0;
  int updates = 0;
  int fixedUpdates = 0;
  int pings = 0;

  Hook onStart, onUpdate, onFixedUpdate, onPing, onTriggerEntered, onTriggerLeft;

  void describe(kip::Describe& d) override {
    d.setting("label", label).setting("speed", speed).setting("count", count).setting("armed", armed);
    d.setting("spot", spot).setting("target", target).setting("spawn", spawn).setting("look", look);
    d.setting("others", others);
    d.state("updates", updates);
    d.operation("Ping", &Probe::Ping);
  }
  void start() override { step("start", onStart, starts); }
  void update() override { step("update", onUpdate, updates); }
  void fixedUpdate() override { step("fixed", onFixedUpdate, fixedUpdates); }
  void onTriggerEnter(kip::Object& other) override {
    note(label + ".enter:" + other.name());
    if (onTriggerEntered) onTriggerEntered(*this);
  }
  void onTriggerExit(kip::Object& other) override {
    note(label + ".exit:" + other.name());
    if (onTriggerLeft) onTriggerLeft(*this);
  }
  void Ping() { step("Ping", onPing, pings); }

 private:
  void step(const char* name, const Hook& hook, int& counter) {
    ++counter;
    note(label + "." + name);
    if (hook) hook(*this);
  }
};

// Probe under three names: "Early" runs its per-frame step before "Probe", "Late" after.
inline kip::ComponentRegistry probeRegistry() {
  kip::ComponentRegistry registry;
  registry.add<Probe>("Early", -10);
  registry.add<Probe>("Probe", 0);
  registry.add<Probe>("Late", 10);
  return registry;
}

// Names parameterised cases after their table row.
template <class Case>
std::string rowName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

inline Probe& probeOn(kip::Engine& engine, const std::string& objectName) {
  kip::Object* o = engine.findByName(objectName);
  if (!o) throw std::runtime_error("no object named " + objectName);
  Probe* p = o->getComponent<Probe>();
  if (!p) throw std::runtime_error(objectName + " has no probe");
  return *p;
}

// A harness on the probe registry with a clean journal.
class ProbeTest : public ::testing::Test {
 protected:
  ProbeTest() { journal().clear(); }
  Probe& probe(const std::string& objectName) { return probeOn(h.engine, objectName); }
  EngineHarness h{probeRegistry()};
};

// An engine on a fresh assets folder, for what goes through files: scene loads by name,
// templates and sprites named by data.
class AssetFolder {
 public:
  explicit AssetFolder(kip::ComponentRegistry registry)
      : dir_(freshDir("assets")), engine(std::move(registry), dir_) {
    engine.trace().setStream(&trace);
    write("sprites/dot.kpx", "");
  }
  void write(const std::string& relative, const std::string& text) {
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // One frame as the runner steps it; the message of a scene load that failed in it, or empty.
  std::string runFrame(double dt = 1.0 / 60.0) { return engine.step(dt); }

 private:
  std::filesystem::path dir_;

 public:
  std::ostringstream trace;
  kip::Engine engine;
};

}  // namespace kiptest
