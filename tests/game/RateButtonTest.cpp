// The rating button through the engine: the pulse until the first press, the press, and the
// store page opened 1 s of game time later, paused or not.
#include "game/services/RateButton.h"

#include <optional>
#include <string>

#include "tests/game/ServicesKit.h"

namespace {

using servicestest::ServicesHarness;
constexpr double kDt = 1.0 / 60.0;

const char* const kRateScene = R"({"objects": [
  {"name": "RateBtn", "position": [0, -1, 0], "scale": [2, 2, 1], "image": {"size": [4, 0.9]},
   "button": {"size": [4, 0.9], "component": "RateButton", "operation": "buttonPress"},
   "components": [{"type": "RateButton", "fields": {"Audio_Button": "Click"}}]}]})";

// Registers an empty template under the name that the scene gives in Audio_Button, so each click
// sound leaves a "create" event that the tests can count.
void addClick(ServicesHarness& h) { h.addMarkers({"Click"}); }

struct PulseCase {
  const char* name;
  // Empty means that PlayCounter is never written, which is a different start from a stored 0;
  // both must pulse.
  std::optional<int> stored;
  bool pulses;
};
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

class RatePulse : public ::testing::TestWithParam<PulseCase> {};

// Samples the scale at three moments 0.7 s apart: peak, rest, peak. A pulsing button goes from
// 2.06 (2 x 1.03) to 2.0 and back to 2.06. For a button already pressed, top is 2.0, so the same
// three checks demand that it stays still. The tolerance of 0.002 is small against the swing of
// 0.06.
TEST_P(RatePulse, PulsesToAHundredAndThreePercentAndBackOnlyWhileNeverPressed) {
  ServicesHarness h;
  // Stored before the scene loads, so that the button finds the value when it is created.
  if (GetParam().stored) h.prefs.setInt("PlayCounter", *GetParam().stored);
  addClick(h);
  h.loadScene(kRateScene);
  kip::Object& button = h.object("RateBtn");
  h.runThrough(0.7, kDt);
  const float top = GetParam().pulses ? 2 * 1.03f : 2.0f;
  EXPECT_NEAR(button.localScale().x, top, 2e-3);
  EXPECT_NEAR(button.localScale().y, top, 2e-3);
  EXPECT_FLOAT_EQ(button.localScale().z, 1.0f) << "the depth axis is not scaled";
  h.runThrough(1.4, kDt);
  EXPECT_NEAR(button.localScale().x, 2.0f, 2e-3);
  h.runThrough(2.1, kDt);
  EXPECT_NEAR(button.localScale().x, top, 2e-3) << "without end";
}

INSTANTIATE_TEST_SUITE_P(Stored, RatePulse,
                         ::testing::Values(PulseCase{"FirstLaunch", std::nullopt, true}, PulseCase{"Zero", 0, true},
                                           PulseCase{"Pressed", 1, false}, PulseCase{"Seven", 7, false}),
                         playertest::caseName<PulseCase>);

TEST(RatePress, ClicksAtOnceRemembersAndOpensTheStorePageOneSecondLater) {
  ServicesHarness h;
  addClick(h);
  h.loadScene(kRateScene);
  h.runThrough(0.5, kDt);
  ASSERT_TRUE(h.engine.clickButton(h.object("RateBtn")));
  const double pressed = h.engine.time();
  EXPECT_EQ(h.prefs.getInt("PlayCounter"), 1);
  EXPECT_EQ(h.created("Click").size(), 1u);
  // Stops one frame short of the full second, so the two checks together pin the opening to a
  // single frame.
  h.runThrough(pressed + 1.0 - kDt, kDt);
  EXPECT_TRUE(h.events("url").empty());
  h.runThrough(pressed + 1.0, kDt);
  const auto urls = h.events("url");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0]["url"], "https://" KIP_STORE_HOST "/store/apps/details?id=" KIP_PACKAGE_ID);
  EXPECT_EQ(RateButton::storePage(), urls[0]["url"]);

  // The pulse goes on in this scene; the next time the button is created it stays still.
  const float scaleBefore = h.object("RateBtn").localScale().x;
  h.runFrames(10);
  EXPECT_NE(h.object("RateBtn").localScale().x, scaleBefore);
  // The press has left PlayCounter at 1. Time is read again after the load, and 0.7 s later a
  // pulsing button would stand at its peak of 2.06, so a scale of 2.0 shows that it is still.
  h.loadScene(kRateScene);
  h.runThrough(h.engine.time() + 0.7, kDt);
  EXPECT_FLOAT_EQ(h.object("RateBtn").localScale().x, 2.0f);
}

TEST(RatePress, TwoPressesHalfASecondApartGiveTwoClicksAndTwoOpenings) {
  ServicesHarness h;
  addClick(h);
  h.loadScene(kRateScene);
  h.runFrames(1);
  h.engine.clickButton(h.object("RateBtn"));
  const double first = h.engine.time();
  h.runThrough(first + 0.5, kDt);
  h.engine.clickButton(h.object("RateBtn"));
  EXPECT_EQ(h.created("Click").size(), 2u);
  // The openings are due 1.0 s and 1.5 s after the first press; running to 2.0 s leaves room for
  // an unwanted third to show.
  h.runThrough(first + 2.0, kDt);
  const auto urls = h.events("url");
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NEAR(urls[1]["t"].get<double>() - urls[0]["t"].get<double>(), 0.5, kDt + 1e-6);
  // Two presses still leave 1: the value records that the button was pressed, not how often.
  EXPECT_EQ(h.prefs.getInt("PlayCounter"), 1);
}

TEST(RatePress, APressWhilePausedClicksAtOnceAndOpensOnlyAfterASecondOfRunningTime) {
  ServicesHarness h;
  addClick(h);
  h.loadScene(kRateScene);
  h.runFrames(1);
  h.engine.setTimeScale(0);
  h.engine.clickButton(h.object("RateBtn"));
  EXPECT_EQ(h.created("Click").size(), 1u);
  h.runFrames(300);
  EXPECT_TRUE(h.events("url").empty());
  h.engine.setTimeScale(1);
  // The paused frames must not have used up any of the wait. These 59 frames end just before the
  // second is over and the next two carry the clock past it, which leaves a frame of slack for
  // rounding.
  h.runFrames(59);
  EXPECT_TRUE(h.events("url").empty());
  h.runFrames(2);
  EXPECT_EQ(h.events("url").size(), 1u);
}

}  // namespace
