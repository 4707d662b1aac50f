// Input scripts reach the game as a player's mouse, finger and keys would.
#include <gtest/gtest.h>

#include "app/ScriptedInput.h"
#include "platform/engine/Engine.h"
#include "platform/render/DrawItem.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteLibrary.h"
#include "tests/support/EngineTestKit.h"

namespace {

// One frame's answers from kip::Input, copied out so that a test can look back at them after the
// run; frame i is frames[i], counted from 0. phase and taps describe the first touch and mean
// nothing while touches is 0, when they keep their defaults.
struct FrameInput {
  bool pressed = false, released = false, held2 = false, escape = false;
  kip::Vec2 pointer;
  int touches = 0;
  kip::TouchPhase phase = kip::TouchPhase::Began;
  int taps = 0;
};

// Writes down what the input state says in every per-frame step.
class InputRecorder : public kip::Component {
 public:
  // Static because the engine builds the component from the scene, and the tests read the results
  // without holding the instance. Both lists and counts outlive each harness, so a test that reads
  // one must reset it first.
  static inline std::vector<FrameInput> frames;
  static inline int poked = 0;
  // The scene's button and the script's call line reach Poke by this text, so the three spellings
  // must stay the same.
  void describe(kip::Describe& d) override { d.operation("Poke", &InputRecorder::Poke); }
  void Poke() { ++poked; }
  void update() override {
    const kip::Input& in = engine().input();
    FrameInput f;
    f.pressed = in.primaryPressed();
    f.released = in.primaryReleased();
    f.held2 = in.secondaryHeld();
    f.escape = in.keyPressed("Escape");
    f.pointer = in.pointer();
    f.touches = static_cast<int>(in.touches().size());
    if (f.touches) {
      f.phase = in.touches().front().phase;
      f.taps = in.touches().front().tapCount;
    }
    frames.push_back(f);
  }
};

kip::ComponentRegistry registry() {
  kip::ComponentRegistry r;
  r.add<InputRecorder>("InputRecorder", 0);
  return r;
}

// Runs frames as the runner does: due events applied, then the frame (which clears the edges).
void play(kiptest::EngineHarness& h, kip::InputScript& script, int frames) {
  for (int i = 0; i < frames; ++i) {
    // The time is read before the step, so frame i takes what is due at i * 0.1 s: an event
    // stamped 0.3 is applied before the fourth step and shows in frames[3]. Events already taken
    // do not come again, so a second play with the same script goes on from there.
    for (const auto& e : script.take(h.engine.unscaledTime())) app::applyInputEvent(h.engine, e);
    h.engine.step(0.1);
  }
}

kip::InputScript parse(const std::string& text) {
  std::string error;
  auto s = kip::InputScript::parse(text, "test.input", error);
  EXPECT_TRUE(s.has_value()) << error;
  // ASSERT cannot be used in a function that returns a value, so after a failed parse the test
  // goes on with an empty script rather than reading an empty optional.
  return s ? *s : kip::InputScript{};
}

// Rec carries the recorder, Btn calls Poke on it, and Runner is there to be warped: the script's
// warp finds it by its tag, which differs from its name.
const char* kScene = R"({"objects": [
  {"name": "Rec", "components": [{"type": "InputRecorder"}]},
  {"name": "Runner", "tag": "Player", "position": [1, 1, 7]},
  {"name": "Btn", "position": [-9, 5, 0], "button": {"size": [1, 1], "component": "InputRecorder", "operation": "Poke", "target": "Rec"}}
]})";

}  // namespace

TEST(ScriptedInput, DragIsAPressMovesAndARelease) {
  InputRecorder::frames.clear();
  kiptest::EngineHarness h(registry());
  h.loadScene(kScene);
  auto script = parse("0.1 press 100 200\n0.2 move 300 400\n0.3 release 500 600\n0.4 press2\n0.6 release2\n");
  play(h, script, 7);
  const auto& f = InputRecorder::frames;
  ASSERT_EQ(f.size(), 7u);
  EXPECT_TRUE(f[1].pressed);
  EXPECT_EQ(f[1].pointer, kip::Vec2(100, 200));
  EXPECT_FALSE(f[2].pressed);  // an edge lasts one frame
  EXPECT_EQ(f[2].pointer, kip::Vec2(300, 400));
  EXPECT_TRUE(f[3].released);
  EXPECT_EQ(f[3].pointer, kip::Vec2(500, 600));
  EXPECT_FALSE(f[4].released);
  // press2 at 0.4 and release2 at 0.6 enclose frames 4 and 5; the release is applied before frame
  // 6 runs, so that frame no longer sees the button held.
  EXPECT_TRUE(f[4].held2 && f[5].held2);
  EXPECT_FALSE(f[6].held2);
}

TEST(ScriptedInput, TouchIsAlsoThePrimaryButtonWithPhasesAndTapCount) {
  InputRecorder::frames.clear();
  kiptest::EngineHarness h(registry());
  h.loadScene(kScene);
  auto script = parse("0.1 touch-begin 10 20\n0.3 touch-move 30 40\n0.5 touch-end 50 60\n0.7 touch-begin 1 1 2\n");
  play(h, script, 9);
  const auto& f = InputRecorder::frames;
  EXPECT_EQ(f[0].touches, 0);
  EXPECT_EQ(f[1].touches, 1);
  EXPECT_EQ(f[1].phase, kip::TouchPhase::Began);
  EXPECT_EQ(f[1].taps, 1);
  EXPECT_TRUE(f[1].pressed);  // the echo a phone gives
  EXPECT_EQ(f[1].pointer, kip::Vec2(10, 20));
  // No touch event falls in frame 2: the finger is still down, but Began lasts only for the frame
  // it landed in.
  EXPECT_EQ(f[2].phase, kip::TouchPhase::Stationary);
  EXPECT_EQ(f[3].phase, kip::TouchPhase::Moved);
  EXPECT_EQ(f[3].pointer, kip::Vec2(30, 40));
  EXPECT_EQ(f[5].phase, kip::TouchPhase::Ended);
  EXPECT_TRUE(f[5].released);
  EXPECT_EQ(f[5].pointer, kip::Vec2(50, 60));
  EXPECT_EQ(f[6].touches, 0);  // gone the frame after it ended
  EXPECT_EQ(f[7].taps, 2);
}

TEST(ScriptedInput, EscapeKeyClickWarpAndCall) {
  InputRecorder::frames.clear();
  InputRecorder::poked = 0;
  kiptest::EngineHarness h(registry());
  h.loadScene(kScene);
  auto script = parse(
      "0.1 key-down Escape\n0.3 key-up Escape\n0.4 click Btn\n0.5 call Rec InputRecorder Poke\n"
      "0.6 warp Player 1160 340\n");
  play(h, script, 8);
  const auto& f = InputRecorder::frames;
  EXPECT_TRUE(f[1].escape);
  EXPECT_FALSE(f[2].escape);  // held, but pressed only once
  // One comes from the click at 0.4, through the button, and one from the call at 0.5, which names
  // the object, component and operation itself.
  EXPECT_EQ(InputRecorder::poked, 2);
  // warp takes logical pixels: (1160, 340) is world (2, -2); z stays.
  EXPECT_EQ(h.engine.findByName("Runner")->position(), kip::Vec3(2, -2, 7));
}

TEST(ScriptedInput, PointerOverAButtonTapsIt) {
  InputRecorder::frames.clear();
  InputRecorder::poked = 0;
  kiptest::EngineHarness h(registry());
  h.loadScene(kScene);
  // The button sits at world (-9, 5): logical (60, 1040). A press outside that ends inside is no tap.
  auto script = parse("0.1 press 60 1040\n0.2 release 62 1038\n0.3 press 900 500\n0.4 release 60 1040\n");
  play(h, script, 6);
  // The first release is two pixels off the centre each way and still on the button, so that pair
  // counts. The second ends on the centre but began at (900, 500).
  EXPECT_EQ(InputRecorder::poked, 1);
}

TEST(ScriptedInput, ClickLeavesAButtonThatIsNotOnScreenAlone) {
  InputRecorder::poked = 0;
  kiptest::EngineHarness h(registry());
  h.loadScene(R"({"objects": [
    {"name": "Rec", "components": [{"type": "InputRecorder"}]},
    {"name": "Off", "active": false, "button": {"size": [1, 1], "component": "InputRecorder", "operation": "Poke", "target": "Rec"}},
    {"name": "Dialog", "active": false, "children": [
      {"name": "Answer", "button": {"size": [1, 1], "component": "InputRecorder", "operation": "Poke", "target": "Rec"}}]}
  ]})");
  auto script = parse("0.1 click Off\n0.2 click Answer\n0.4 click Answer\n");
  // The frames at 0, 0.1 and 0.2 s use up the first two clicks, and the third falls in the next
  // play, after the dialog is shown. The final count of 1 also proves that the refused clicks were
  // not kept for later.
  play(h, script, 3);
  EXPECT_EQ(InputRecorder::poked, 0) << "switched off, and inside a dialog that is not shown";
  h.engine.findByName("Dialog")->setActive(true);
  play(h, script, 3);
  EXPECT_EQ(InputRecorder::poked, 1) << "the answer, once its dialog is shown";
}

// The engine's draw list through the offscreen renderer: hidden sprites and z order as a
// player sees them.
TEST(SceneRendering, HiddenSpritesAreNotDrawnAndSmallerZIsInFront) {
  kiptest::EngineHarness h(registry());
  kip::SpriteLibrary sprites;
  std::string error;
  ASSERT_TRUE(sprites.addFromText("red", "ppu 1\npalette\nr #ff0000\nrows\nr\n", &error)) << error;
  ASSERT_TRUE(sprites.addFromText("blue", "ppu 1\npalette\nb #0000ff\nrows\nb\n", &error)) << error;
  // The scene names sprites that only this test's library has, so build it without the file check.
  auto scene = h.engine.data().parseScene(
      R"({"objects": [{"name": "Back"}, {"name": "Front"}, {"name": "Hidden"}, {"name": "Off"}]})", "t", error);
  ASSERT_TRUE(scene) << error;
  scene->objects[0].sprite = kip::SpritePart{"red", {}, true, false};
  scene->objects[0].position = {0, 0, 5};
  scene->objects[1].sprite = kip::SpritePart{"blue", {}, true, false};
  scene->objects[1].position = {0, 0, 1};
  // The third value is what sets Hidden apart from Front: it switches off the sprite while the
  // object stays active. Off, below, is the other case, a visible sprite on an inactive object.
  scene->objects[2].sprite = kip::SpritePart{"blue", {}, false, false};
  scene->objects[2].position = {3, 0, 0};
  scene->objects[3].sprite = kip::SpritePart{"red", {}, true, false};
  scene->objects[3].position = {-3, 0, 0};
  scene->objects[3].active = false;
  ASSERT_TRUE(h.engine.loadSceneData(*scene, error));
  auto renderer = kip::makeOffscreenRenderer(sprites, 1920, 1080, &error);
  ASSERT_TRUE(renderer) << error;
  std::vector<kip::DrawItem> items;
  h.engine.buildDrawList(items);
  // The black background is what the later sums rest on: where nothing is drawn, red, green and
  // blue add up to 0.
  renderer->draw(items, kip::Color{0, 0, 0, 1});
  kip::PixelImage frame;
  ASSERT_TRUE(renderer->captureFrame(frame, &error)) << error;
  // One world unit is 100 px; world (0,0) is pixel (960, 540) counted from the top.
  const auto centre = frame.at(960, 540);
  // Back (red, z 5) and Front (blue, z 1) share this spot, so pure blue means that Front covers
  // Back.
  EXPECT_EQ(centre.b, 255);
  EXPECT_EQ(centre.r, 0);
  const auto hidden = frame.at(960 + 300, 540);
  EXPECT_EQ(hidden.r + hidden.g + hidden.b, 0);
  const auto off = frame.at(960 - 300, 540);
  EXPECT_EQ(off.r + off.g + off.b, 0);
}
