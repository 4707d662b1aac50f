#pragma once
// A small harness for tests that drive the engine (and the game) the way the runner does: load
// a scene from JSON text, add templates, step frames, read the trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/DataLoader.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameFlags.h"
#include "platform/engine/Trace.h"

namespace kiptest {

// The folders a test made, removed when its process ends with every test passed (CTest runs each
// test in a process of its own). A failed test keeps them to be looked at; KIP_KEEP_TEST_DIRS keeps
// them always. Copies of the assets make a run's folders weigh hundreds of MB, which would pile up.
class MadeDirs {
 public:
  static MadeDirs& get() {
    // The test framework's singleton is made first, so it is still there when this one goes.
    ::testing::UnitTest::GetInstance();
    static MadeDirs dirs;
    return dirs;
  }
  void add(const std::filesystem::path& dir) { dirs_.push_back(dir); }
  ~MadeDirs() {
    if (std::getenv("KIP_KEEP_TEST_DIRS") != nullptr || !::testing::UnitTest::GetInstance()->Passed()) return;
    for (const auto& dir : dirs_) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

 private:
  MadeDirs() = default;
  std::vector<std::filesystem::path> dirs_;
};

inline std::filesystem::path freshDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps two suites run at once (two build folders) out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / "kip-tests" /
             (std::string(info ? info->test_suite_name() : "x") + "." + (info ? info->name() : "y") + "." + name + "." +
              std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MadeDirs::get().add(dir);
  return dir;
}

class EngineHarness {
 public:
  explicit EngineHarness(kip::ComponentRegistry registry)
      : engine(std::move(registry), std::filesystem::path(KIP_SOURCE_DIR) / "assets") {
    engine.trace().setStream(&trace);
  }

  // Loads a scene given as JSON text; the test fails on a broken scene.
  void loadScene(const std::string& json) {
    std::string error;
    auto scene = engine.data().parseScene(json, "test scene", error);
    ASSERT_TRUE(scene.has_value()) << error;
    ASSERT_TRUE(engine.loadSceneData(*scene, error)) << error;
  }
  // Adds (or replaces) a template given as JSON text.
  void addTemplate(const std::string& name, const std::string& json) {
    std::string error;
    ASSERT_NE(engine.data().parseTemplate(name, json, "test template " + name, error), nullptr) << error;
  }
  // Frames through the engine's one frame entry, as the runners drive it; a scene load that
  // fails during them fails the test.
  void runFrames(int n, double dt = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) {
      const std::string error = engine.step(dt);
      ASSERT_EQ(error, "");
    }
  }
  // Runs frames until game time reaches `seconds`.
  void runUntil(double seconds, double dt = 1.0 / 60.0) {
    while (engine.time() + 1e-9 < seconds) runFrames(1, dt);
  }
  std::vector<std::string> traceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Trace lines whose "ev" is `ev`.
  std::vector<nlohmann::json> events(const std::string& ev) const {
    std::vector<nlohmann::json> found;
    for (const auto& line : traceLines()) {
      auto j = nlohmann::json::parse(line);
      if (j["ev"] == ev) found.push_back(j);
    }
    return found;
  }

  std::ostringstream trace;
  kip::Engine engine;
};

}  // namespace kiptest
