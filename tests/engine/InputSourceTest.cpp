// The engine's input sources: input the game makes itself (the attract mode's autoplay) is fed at
// the start of each step, before the frame, so that frame reads it as it would a player's; it is
// not told to the input's observer (a recording keeps the player's input only); a source goes
// with the component that added it.
#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

class InputSources : public ProbeTest {
 protected:
  void SetUp() override {
    h.loadScene(R"({"objects": [
      {"name": "Feeder", "components": [{"type": "Early", "fields": {"label": "feeder"}}]},
      {"name": "Reader", "components": [{"type": "Probe", "fields": {"label": "reader"}}]}
    ]})");
    h.runFrames(1);
    probe("Reader").onUpdate = [](Probe& p) {
      if (p.engine().input().primaryPressed()) note("reader.saw " + std::to_string(p.engine().input().pointer().x));
    };
    h.engine.input().setObserver([this](const kip::InputEvent& e) { told.push_back(e.verb); });
  }
  void addSource() {
    Probe& feeder = probe("Feeder");
    h.engine.addInputSource(feeder, [&feeder] {
      note("feeder.feeds");
      feeder.engine().input().pressPrimary({300, 400});
      feeder.engine().input().releasePrimary({300, 400});
    });
  }
  std::vector<std::string> told;
};

TEST_F(InputSources, FeedBeforeTheFrameThatReadsThem) {
  addSource();
  journal().clear();
  h.runFrames(2);
  EXPECT_EQ(journalOf("feeder.feeds").size(), 2u);
  const auto lines = journalWithoutPhysics();
  // Each frame: the source first, then the per-frame steps, which see its press.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "feeder.feeds");
  EXPECT_EQ(journalOf("reader.saw").size(), 2u);
  EXPECT_EQ(journalOf("reader.saw")[0], "reader.saw 300.000000");
}

TEST_F(InputSources, AreNotToldToTheObserverWhileThePlayersInputIs) {
  addSource();
  h.engine.input().pressPrimary({10, 20});  // the player's, fed by the runner before the step
  h.runFrames(1);
  EXPECT_EQ(told, (std::vector<std::string>{"press"}));
  h.engine.input().keyDown("e");
  h.runFrames(1);
  EXPECT_EQ(told, (std::vector<std::string>{"press", "key-down"}));
}

TEST_F(InputSources, GoWithTheComponentThatAddedThem) {
  addSource();
  h.runFrames(1);
  h.engine.destroy(h.engine.findByName("Feeder"));
  journal().clear();
  h.runFrames(3);
  EXPECT_TRUE(journalOf("feeder.feeds").empty());
  EXPECT_TRUE(journalOf("reader.saw").empty()) << "nobody presses any more";
}

}  // namespace
}  // namespace kiptest
