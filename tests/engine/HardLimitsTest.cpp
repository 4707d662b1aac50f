// What keeps a frame and a load finite whatever they are given: the physics steps of one frame
// are capped, and templates made by name are checked with the scene rather than when first made.
#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

class HardLimits : public ::testing::Test {
 protected:
  HardLimits() {
    journal().clear();
    files.write("scenes/Fine.json",
                R"({"fixedStep": 0.001, "objects": [{"name": "Host", "components": [{"type": "Probe"}]}]})");
  }
  AssetFolder files{probeRegistry()};
};

TEST_F(HardLimits, AFrameTakesAtMostItsCapOfPhysicsStepsAndDropsTheTimeBeyond) {
  std::string error;
  ASSERT_TRUE(files.engine.loadSceneNow("Fine", error)) << error;
  // A frame time the accumulator could never work off (1e20 - 0.001 is 1e20 again).
  EXPECT_EQ(files.runFrame(1e20), "");
  EXPECT_EQ(probeOn(files.engine, "Host").fixedUpdates, kip::Engine::kMostPhysicsSteps);
  // The time beyond went: the next frame of 5 ms takes five steps, not the cap again.
  EXPECT_EQ(files.runFrame(0.005), "");
  EXPECT_EQ(probeOn(files.engine, "Host").fixedUpdates, kip::Engine::kMostPhysicsSteps + 5);
  // Ordinary frames below the cap keep every step.
  EXPECT_EQ(files.runFrame(0.05), "");
  EXPECT_EQ(probeOn(files.engine, "Host").fixedUpdates, kip::Engine::kMostPhysicsSteps + 55);
}

TEST_F(HardLimits, ATemplateMadeByNameIsCheckedWithEverySceneThatLoads) {
  files.engine.requireTemplate("Prf_Card");
  std::string error;
  EXPECT_FALSE(files.engine.loadSceneNow("Fine", error));
  EXPECT_NE(error.find("no template named \"Prf_Card\""), std::string::npos) << error;

  files.write("templates/Prf_Card.json", R"({"name": "Card", "colour": "#ffffff"})");
  EXPECT_FALSE(files.engine.loadSceneNow("Fine", error));
  EXPECT_NE(error.find("assets/templates/Prf_Card.json: object \"Card\": field \"colour\""), std::string::npos)
      << error;
  EXPECT_EQ(files.engine.objectCount(), 0u);

  files.write("templates/Prf_Card.json", R"({"name": "Card"})");
  EXPECT_TRUE(files.engine.loadSceneNow("Fine", error)) << error;
}

}  // namespace
}  // namespace kiptest
