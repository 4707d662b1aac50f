// Scene loads by name: at the end of the frame that asks, with the old scene's objects, calls and
// tweens gone and the class-wide flags kept; and broken files, each reported on one line with
// the old scene left as it was.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

// A class-wide flag, as the game keeps its own: it belongs to the process, not to a scene.
class Keeper : public kip::Component {
 public:
  // Static members outlive every component, which is what lets a value cross a scene load. They
  // also outlive a test, so the fixture resets them.
  static inline int scenesSeen = 0;
  static inline std::string carried;
  // Counts started Keepers. First and Second hold one each, so the count equals the number of
  // those scenes that have begun running.
  void start() override { ++scenesSeen; }
};

// A component that cannot be made: its scene stops building half way.
class Thrower : public kip::Component {
 public:
  // The type is registered, so its name passes the check for unknown components and the failure
  // comes only when the object is being built.
  Thrower() { throw std::runtime_error("Thrower: cannot be made"); }
};

kip::ComponentRegistry sceneRegistry() {
  kip::ComponentRegistry r = probeRegistry();
  r.add<Keeper>("Keeper", 0);
  r.add<Thrower>("Thrower", 0);
  return r;
}

// Three objects with no children, so an object count of 3 means this scene is whole. Slider has no
// components and serves as the target of tweens.
constexpr const char* kFirst = R"({"name": "First", "objects": [
  {"name": "Asker", "components": [{"type": "Early", "fields": {"label": "asker"}}, {"type": "Keeper"}]},
  {"name": "Other", "components": [{"type": "Late", "fields": {"label": "other"}}]},
  {"name": "Slider"}
]})";
// Its one object shares no name with First, so finding Newcomer proves which scene is loaded.
constexpr const char* kSecond = R"({"name": "Second", "objects": [
  {"name": "Newcomer", "components": [{"type": "Probe", "fields": {"label": "new"}}, {"type": "Keeper"}]}
]})";

class SceneLoad : public ::testing::Test {
 protected:
  // The journal and Keeper's flags are shared by the whole process and must be cleared for each
  // test. The asset folder is a member, so it is already built when this body writes to it, even
  // though it is declared further down.
  SceneLoad() {
    journal().clear();
    Keeper::scenesSeen = 0;
    Keeper::carried.clear();
    files.write("scenes/First.json", kFirst);
    files.write("scenes/Second.json", kSecond);
  }
  // A failed ASSERT returns only from this helper, which is why it must return void.
  void loadFirst() {
    std::string error;
    ASSERT_TRUE(files.engine.loadSceneNow("First", error)) << error;
  }
  AssetFolder files{sceneRegistry()};
};

// Follows one request through the frame: the hook asks for the load during Asker's update, the
// rest of that frame still runs in First, then the scenes are swapped, and Second starts in the
// next frame.
TEST_F(SceneLoad, LoadAskedForInAFrameTakesEffectAtItsEnd) {
  loadFirst();
  kip::Engine& e = files.engine;
  Probe& asker = probeOn(e, "Asker");
  // Both references are taken while First is alive. After the load they must read as empty, which
  // a plain pointer could not show.
  const kip::ObjectRef askerRef = asker.object().ref();
  const kip::ObjectRef slider = e.findByName("Slider")->ref();
  asker.onUpdate = [](Probe& p) {
    // The hook runs on every update, so this lets only the second one ask. The first frame passes
    // in First with nothing requested.
    if (p.updates != 2) return;
    Keeper::carried = "from First";
    p.engine().tween(*p.engine().findByName("Slider"), kip::TweenKind::MoveBy, {{"x", 5}});
    p.invoke("Ping", 0);    // due in this frame: runs before the load
    p.invoke("Ping", 0.5);  // dies with the scene
    // This only records the request. The hook goes on to its next line, and "asked" marks the
    // point in the journal from which the order is checked.
    p.engine().loadScene("Second");
    note("asked");
  };
  files.runFrame();
  files.runFrame();
  EXPECT_EQ(e.sceneName(), "Second");
  EXPECT_FALSE(askerRef);
  EXPECT_FALSE(slider);
  ASSERT_NE(e.findByName("Newcomer"), nullptr);
  // Newcomer alone is counted, so nothing of First's three objects was carried over. The two zeros
  // that follow show that the half-second Ping and the tween on Slider were dropped with their
  // scene.
  EXPECT_EQ(e.objectCount(), 1u);
  EXPECT_EQ(e.pendingCalls(), 0u);
  EXPECT_EQ(e.tweens().count(), 0u);

  // Two more frames give the new scene one start and two updates.
  files.runFrame();
  files.runFrame();
  const auto lines = journalWithoutPhysics();
  // Everything before the mark belongs to the frames leading up to the request and is cut off. The
  // assertion below guards the step to asked + 1, which would be invalid at the end of the list.
  const auto asked = std::find(lines.begin(), lines.end(), "asked");
  ASSERT_NE(asked, lines.end());
  EXPECT_EQ(std::vector<std::string>(asked + 1, lines.end()),
            (std::vector<std::string>{"other.update", "asker.Ping", "new.start", "new.update", "new.update"}))
      << "the rest of the asking frame runs in the old scene, the new one starts in the next";
  // Keeper started once in First and once in Second, and the text set in First is still there
  // because a load does not touch static members.
  EXPECT_EQ(Keeper::scenesSeen, 2);
  EXPECT_EQ(Keeper::carried, "from First");
  EXPECT_NE(files.trace.str().find(R"("ev":"scene","name":"Second")"), std::string::npos);
}

// Scenes whose every number is a good float, but whose bodies would not be once the parents'
// scales and positions are applied: Box2D must never see them.
constexpr const char* kOverflowingBox = R"({"objects": [{"name": "Huge", "scale": [1e30, 1e30], "children": [
  {"name": "Crate", "scale": [1e20, 1], "body": {"type": "static"}, "colliders": [{"shape": "box"}]}]}]})";
// 3e38 fits a float, whose largest value is about 3.4e38, but parent plus child gives 6e38, which
// does not. The box above fails in the same way by multiplying: 1e30 times 1e20 is 1e50.
constexpr const char* kNestedFarAway = R"({"objects": [{"name": "Far", "position": [3e38, 0], "children": [
  {"name": "Farther", "position": [3e38, 0], "body": {}, "colliders": [{"shape": "circle"}]}]}]})";

// Each load fails at the end of a frame, and the running scene must not notice: its objects, its
// waiting call and its tween all carry on.
TEST_F(SceneLoad, FailedLoadInAFrameLeavesTheOldSceneRunning) {
  files.write("scenes/Broken.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
  files.write("scenes/Overflowing.json", kOverflowingBox);
  files.write("scenes/NestedFar.json", kNestedFarAway);
  files.write("scenes/Throwing.json", R"({"objects": [{"name": "Crate", "children": [
    {"name": "Made"}, {"name": "NotMade", "components": [{"type": "Thrower"}]}]}]})");
  loadFirst();
  kip::Engine& e = files.engine;
  Probe& asker = probeOn(e, "Asker");
  kip::Object* slider = e.findByName("Slider");
  // The tween and the call are set up before the failing loads, so they show whether a failure
  // disturbs work already under way.
  e.tween(*slider, kip::TweenKind::MoveTo, {{"x", 4}, {"time", 0.5}, {"easetype", 21}});
  asker.invoke("Ping", 0.25);

  // The five fail at different stages: an unknown component, a file that was never written, two
  // bodies that overflow once nested, and a constructor that throws after its sibling was listed
  // to be made. Each must return an error with the scene's path from the frame that asked.
  for (const char* name : {"Broken", "Missing", "Overflowing", "NestedFar", "Throwing"}) {
    e.loadScene(name);
    const std::string err = files.runFrame();
    EXPECT_NE(err, "") << "loading " << name << " should fail";
    EXPECT_NE(err.find(std::string("assets/scenes/") + name + ".json"), std::string::npos) << err;
  }
  EXPECT_EQ(e.sceneName(), "First");
  EXPECT_EQ(e.objectCount(), 3u);
  // Both Overflowing and Throwing hold an object named Crate, so this look-up would find a
  // leftover from either.
  EXPECT_EQ(e.findByName("Crate"), nullptr) << "nothing of a scene that failed its checks is left";
  // Counted after the failures, so the 40 frames that follow must add exactly one update each.
  const int updates = asker.updates;
  for (int i = 0; i < 40; ++i) files.runFrame();
  EXPECT_EQ(asker.updates, updates + 40);
  // Exactly one Ping: the failed loads neither dropped the waiting call nor made it run twice.
  EXPECT_EQ(asker.pings, 1);
  EXPECT_FLOAT_EQ(slider->position().x, 4.0f);
}

// These loads go through loadSceneNow, which returns false and fills in the error, while
// instantiate reports the same kind of failure by throwing.
TEST_F(SceneLoad, BodiesThatOverflowOnceScaledOrNestedAreReportedOnOneLine) {
  files.write("scenes/Overflowing.json", kOverflowingBox);
  files.write("scenes/NestedFar.json", kNestedFarAway);
  const struct {
    const char* scene;
    const char* names;
  } cases[] = {{"Overflowing", "object \"Huge/Crate\": after scaling and nesting, body"},
               {"NestedFar", "object \"Far/Farther\": after scaling and nesting, body position"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(files.engine.loadSceneNow(c.scene, error)) << c.scene;
    // The path must open the message, and the object is named by its path from the root, as in
    // Huge/Crate, since the fault shows only once the parents are applied.
    EXPECT_EQ(error.rfind(std::string("assets/scenes/") + c.scene + ".json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // No scene was loaded before these cases, so any object counted here would be left over from
    // the refused one.
    EXPECT_EQ(files.engine.objectCount(), 0u) << c.scene;
  }
  // A template put where its body overflows is refused whole, and says which template.
  files.write("templates/Crate.json", R"({"name": "Crate", "body": {}, "colliders": [{"shape": "box"}]})");
  // The template is put into a running scene, so the count taken next is not zero and must be the
  // same after the refusal.
  loadFirst();
  const std::size_t before = files.engine.objectCount();
  try {
    files.engine.instantiate("Crate", kip::Vec3{std::numeric_limits<float>::infinity(), 0, 0});
    // Reached only when nothing was thrown. An exception of another type would escape the catch
    // and fail the test as well.
    ADD_FAILURE() << "an infinite position should be refused";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("template Crate: object \"Crate\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(files.engine.objectCount(), before);
}

// ---------------------------------------------------------------- broken files

struct BrokenCase {
  // Becomes the test's name, and sceneOf also looks it up for rows whose scene is empty.
  const char* name;
  // The whole scene file, or empty when sceneOf builds it from the row's name.
  const char* scene;
  std::vector<std::string> mentions;  // each must be in the message
  const char* templateFile = nullptr;  // assets/templates/Prf_Bad.json, when the row needs it
};

// Object "Host" with one probe whose fields are `fields`.
std::string hostScene(const std::string& fields) {
  // The fields are pasted in as raw JSON, so the caller passes a complete value with its braces.
  // Friend is there as a valid target for reference settings.
  return R"({"objects": [{"name": "Friend"}, {"name": "Host", "components": [{"type": "Probe", "fields": )" + fields +
         "}]}]}";
}

// This and the next string must stay above the table: objects in one source file are initialised
// from top to bottom, and the rows copy them.
const std::string kFile = "assets/scenes/Broken.json";
const std::string kHost = "object \"Host\"";

const BrokenCase kBroken[] = {
    {"BadJson", "{\"objects\": [\n  {\"name\": \"Host\",}\n]}", {kFile, "line 2, column 19", "bad JSON"}},
    {"UnknownComponent", R"({"objects": [{"name": "Host", "components": [{"type": "Nope"}]}]})",
     {kFile, kHost, "field \"components\"", "unknown component \"Nope\""}},
    {"UnknownSetting", "", {kFile, kHost, "field \"Probe.sped\"", "unknown field"}},
    {"UnknownObjectField", R"({"objects": [{"name": "Host", "colour": "#ffffff"}]})",
     {kFile, kHost, "field \"colour\"", "unknown field"}},
    {"StateIsNotASetting", "", {kFile, kHost, "field \"Probe.updates\"", "not a setting"}},
    {"ReferenceToNoObject", "", {kFile, kHost, "field \"Probe.target\"", "\"Ghost\""}},
    {"ReferenceInAListToNoObject", "", {kFile, kHost, "field \"Probe.others\"", "\"Ghost\""}},
    {"NumberGivenText", "", {kFile, kHost, "field \"Probe.speed\"", "expected a number"}},
    {"WholeNumberGivenReal", "", {kFile, kHost, "field \"Probe.count\"", "whole number"}},
    {"BoolGivenNumber", "", {kFile, kHost, "field \"Probe.armed\"", "true or false"}},
    {"VectorTooShort", "", {kFile, kHost, "field \"Probe.spot\"", "[x, y, z]"}},
    {"TagGivenNumber", R"({"objects": [{"name": "Host", "tag": 5}]})", {kFile, kHost, "field \"tag\"", "expected text"}},
    {"ChildNamedByItsPath",
     R"({"objects": [{"name": "Host", "children": [{"name": "Kid", "components": [{"type": "Probe", "fields": {"speed": true}}]}]}]})",
     {kFile, "object \"Host/Kid\"", "field \"Probe.speed\""}},
    {"UnknownTemplate", "", {kFile, kHost, "field \"Probe.spawn\"", "\"Prf_Nothing\""}},
    {"BrokenTemplate", "", {"assets/templates/Prf_Bad.json", "object \"Bad\"", "field \"Probe.label\"", "expected text"},
     R"({"name": "Bad", "components": [{"type": "Probe", "fields": {"label": 3}}]})"},
    {"UnknownSprite", R"({"objects": [{"name": "Host", "sprite": {"name": "nosuch"}}]})",
     {kFile, kHost, "field \"sprite.name\"", "\"nosuch\""}},
    {"SpriteDepthOffsetGivenText", R"({"objects": [{"name": "Host", "sprite": {"name": "", "zOffset": "near"}}]})",
     {kFile, kHost, "field \"sprite.zOffset\"", "expected a number"}},
    {"UnknownSpriteSetting", "", {kFile, kHost, "field \"Probe.look\"", "\"nosuch\""}},
    {"NumberTooLargeForJson", R"({"objects": [{"name": "Host", "position": [1e999, 0]}]})",
     {kFile, "line 1, column 44", "1e999"}},
    {"NumberTooLargeForTheGame", R"({"objects": [{"name": "Host", "position": [1e300, 0]}]})",
     {kFile, kHost, "field \"position\""}},
    {"PhysicsStepTooSmall", R"({"fixedStep": 1e-9, "objects": []})", {kFile, "field \"fixedStep\""}},
    {"ColliderWithNoSize",
     R"({"objects": [{"name": "Host", "body": {}, "colliders": [{"shape": "circle", "radius": 0}]}]})",
     {kFile, kHost, "field \"colliders[0].radius\""}},
    {"ColliderWithNegativeFriction",
     R"({"objects": [{"name": "Host", "body": {}, "colliders": [{"shape": "box", "friction": -1}]}]})",
     {kFile, kHost, "field \"colliders[0].friction\""}},
    {"BodyWithNegativeDrag", R"({"objects": [{"name": "Host", "body": {"drag": -2}}]})", {kFile, kHost, "field \"body.drag\""}},
    {"ColliderOnAFlatObject",
     R"({"objects": [{"name": "Host", "scale": [0, 1], "body": {}, "colliders": [{"shape": "box"}]}]})",
     {kFile, kHost, "field \"scale\""}},
    // Values Box2D takes, but cannot live with: each is held to a bound before it gets there.
    {"MassTooSmallForTheFloats", R"({"objects": [{"name": "Host", "body": {"mass": 1e-45}}]})",
     {kFile, kHost, "field \"body.mass\""}},
    {"GravityScaleTooLarge", R"({"objects": [{"name": "Host", "body": {"gravityScale": 3e38}}]})",
     {kFile, kHost, "field \"body.gravityScale\""}},
    {"VelocityTooLarge", R"({"objects": [{"name": "Host", "body": {"velocity": [0, 1e30]}}]})",
     {kFile, kHost, "field \"body.velocity\""}},
    {"BoxLargerThanTheArena",
     R"({"objects": [{"name": "Host", "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [9e18, 1]}]}]})",
     {kFile, kHost, "after scaling and nesting", "larger than the arena"}},
    {"CircleLargerThanTheArenaOnceScaled",
     R"({"objects": [{"name": "Host", "scale": 2147483648, "body": {}, "colliders": [{"shape": "circle"}]}]})",
     {kFile, kHost, "after scaling and nesting", "larger than the arena"}},
    {"BoxShrunkToNothingByItsParent",
     R"({"objects": [{"name": "Host", "scale": 1e-20, "children": [{"name": "Kid", "body": {}, "colliders": [{"shape": "box"}]}]}]})",
     {kFile, "object \"Host/Kid\"", "smaller than"}},
    {"BodyOutsideTheArena",
     R"({"objects": [{"name": "Host", "position": [900, 0], "children": [{"name": "Kid", "position": [900, 0], "body": {}}]}]})",
     {kFile, "object \"Host/Kid\"", "outside the arena"}},
    {"TooManyObjects", "", {kFile, "more than 2000 objects"}},
    {"ObjectsNestedTooDeep", "", {kFile, "object \"N/N/N/", "field \"children\"", "nested more than 32 deep"}},
    {"ObjectsNestedDeeperThanTheStack", "", {kFile, "nested more than 100 deep"}},
    {"SettingNestedTooDeep", "", {kFile, "nested more than 100 deep"}},
    {"SpriteNameLongerThanAFileName", "", {kFile, kHost, "field \"sprite.name\"", "no sprite named"}},
    {"SpriteNamedByAPath", R"({"objects": [{"name": "Host", "sprite": {"name": "../sprites/dot"}}]})",
     {kFile, kHost, "field \"sprite.name\""}},
    {"TextOfManyLines", "", {kFile, kHost, "field \"text.text\"", "16 lines"}},
    {"WholeNumberTooLargeForTheGame", "", {kFile, kHost, "field \"Probe.count\"", "whole number"}},
    {"NameHoldingANewline", R"({"objects": [{"name": "Ho\nst", "tag": 5}]})", {kFile, "object \"Ho\\x0ast\"", "field \"tag\""}},
};

// Rows that only differ in the probe's fields.
std::string sceneOf(const BrokenCase& c) {
  const std::string name = c.name;
  // A row with its own text is used as it stands. The others are matched by name below, so
  // renaming such a row means changing it here too.
  if (c.scene[0]) return c.scene;
  if (name == "UnknownSetting") return hostScene(R"({"sped": 1})");
  if (name == "StateIsNotASetting") return hostScene(R"({"updates": 3})");
  if (name == "ReferenceToNoObject") return hostScene(R"({"target": "Ghost"})");
  if (name == "ReferenceInAListToNoObject") return hostScene(R"({"others": ["Friend", "Ghost"]})");
  if (name == "NumberGivenText") return hostScene(R"({"speed": "fast"})");
  if (name == "WholeNumberGivenReal") return hostScene(R"({"count": 1.5})");
  if (name == "BoolGivenNumber") return hostScene(R"({"armed": 1})");
  if (name == "VectorTooShort") return hostScene(R"({"spot": [1]})");
  if (name == "UnknownTemplate") return hostScene(R"({"spawn": "Prf_Nothing"})");
  if (name == "BrokenTemplate") return hostScene(R"({"spawn": "Prf_Bad"})");
  if (name == "UnknownSpriteSetting") return hostScene(R"({"look": "nosuch"})");
  if (name == "TooManyObjects") {
    std::string objects;
    // 2001 objects is one more than the bound allows. The separator is left out before the first.
    for (int i = 0; i < 2001; ++i) objects += std::string(i ? ", " : "") + R"({"name": "O)" + std::to_string(i) + "\"}";
    return R"({"objects": [)" + objects + "]}";
  }
  if (name == "ObjectsNestedTooDeep" || name == "ObjectsNestedDeeperThanTheStack") {
    // 700 levels overflowed the stack under the sanitizers before depth was bounded.
    std::string open, close;
    // Each level opens an object and a list. With 40 levels the leaf sits inside 2 + 80 brackets
    // and adds one, 83 in all: under the bound of 100 on the text's nesting but over the bound of
    // 32 on objects. With 700 levels there are over 1400, so the bound of 100 is met first.
    for (int i = 0; i < (name == "ObjectsNestedTooDeep" ? 40 : 700); ++i) {
      open += R"({"name": "N", "children": [)";
      close += "]}";
    }
    return R"({"objects": [)" + open + R"({"name": "Leaf"})" + close + "]}";
  }
  // The brackets balance, so depth is the only thing wrong with this text.
  if (name == "SettingNestedTooDeep") return hostScene(R"({"others": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
  if (name == "TextOfManyLines") {
    std::string lines;
    // Writes a backslash and an n, which JSON reads as a line break; a real line break inside the
    // string would be bad JSON instead. The result is 20000 lines against a bound of 16.
    for (int i = 0; i < 20000; ++i) lines += "W\\n";
    return R"({"objects": [{"name": "Host", "text": {"text": ")" + lines + R"("}}]})";
  }
  // Ten thousand million is whole but does not fit a 32-bit int, whose largest value is
  // 2147483647.
  if (name == "WholeNumberTooLargeForTheGame") return hostScene(R"({"count": 10000000000})");
  // 5000 characters is more than common file systems accept in a name, yet the answer must still
  // be that there is no such sprite.
  if (name == "SpriteNameLongerThanAFileName")
    return R"({"objects": [{"name": "Host", "sprite": {"name": ")" + std::string(5000, 'x') + R"("}}]})";
  // A row with an empty scene and no branch here stops its test with a clear message instead of
  // loading an empty file.
  throw std::logic_error("no scene for row " + name);
}

// The fixture comes from SceneLoad and the row from the parameter interface, since SceneLoad is
// not a parameterised test itself. Every row runs on a fresh fixture with its own files and
// engine.
class BrokenFile : public SceneLoad, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFile, IsOneLineNamingFileObjectAndFieldAndTheOldSceneStays) {
  const BrokenCase& c = GetParam();
  // Both files are written before the first scene loads, so that scene must load even with broken
  // files beside it.
  files.write("scenes/Broken.json", sceneOf(c));
  if (c.templateFile) files.write("templates/Prf_Bad.json", c.templateFile);
  loadFirst();
  kip::Engine& e = files.engine;
  // A reference, not a name: a scene torn down and loaded again would have an Asker too, but this
  // would then be empty.
  const kip::ObjectRef asker = e.findByName("Asker")->ref();

  std::string error;
  EXPECT_FALSE(e.loadSceneNow("Broken", error));
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  for (const auto& m : c.mentions) EXPECT_NE(error.find(m), std::string::npos) << "no \"" << m << "\" in: " << error;

  EXPECT_EQ(e.sceneName(), "First");
  EXPECT_EQ(e.objectCount(), 3u);
  EXPECT_TRUE(asker);
  files.runFrame();
  // No frame ran before this one, so a count of 1 shows that the old scene still updates and that
  // the failed load did not run it.
  EXPECT_EQ(probeOn(e, "Asker").updates, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, BrokenFile, ::testing::ValuesIn(kBroken), rowName<BrokenCase>);

// The same checks guard the good kinds of every setting: a file that uses them all loads.
TEST_F(SceneLoad, EveryKindOfSettingLoadsFromGoodData) {
  files.write("templates/Prf_Ok.json", R"({"name": "Ok"})");
  // The fields cover every kind the broken rows misuse. The two-number position and the null in
  // the list are good input, not faults.
  files.write("scenes/Good.json", hostScene(R"({"label": "host", "speed": 2, "count": 3, "armed": true,
      "spot": [1, 2], "target": "Friend", "spawn": "Prf_Ok", "look": "dot", "others": ["Friend", null]})"));
  std::string error;
  ASSERT_TRUE(files.engine.loadSceneNow("Good", error)) << error;
  Probe& p = probeOn(files.engine, "Host");
  EXPECT_EQ(p.label, "host");
  EXPECT_EQ(p.speed, 2.0f);
  EXPECT_EQ(p.count, 3);
  EXPECT_TRUE(p.armed);
  // With two numbers given, z is 0; one number alone is refused by the VectorTooShort row.
  EXPECT_EQ(p.spot, (kip::Vec3{1, 2, 0}));
  EXPECT_EQ(p.target.get(), files.engine.findByName("Friend"));
  ASSERT_TRUE(p.spawn);
  EXPECT_EQ(p.spawn.name, "Prf_Ok");
  EXPECT_EQ(p.look.name, "dot");
  // A null keeps its place in the list as an empty reference, so the size stays 2 and later
  // entries would not shift.
  ASSERT_EQ(p.others.size(), 2u);
  EXPECT_TRUE(p.others[0]);
  EXPECT_FALSE(p.others[1]);
}

// A template handle shares the template it was resolved to: replacing the template of that name
// later leaves the handle good, on the old one, while new look-ups find the new one.
TEST(TemplateHandles, KeepTheTemplateTheyWereResolvedToWhenItIsReplaced) {
  EngineHarness h{probeRegistry()};
  h.addTemplate("Coin", R"({"name": "Coin", "tag": "Old"})");
  // Must be resolved before the second addTemplate, or it would hold the new template and the test
  // would show nothing.
  const kip::TemplateRef ref = h.engine.templateRef("Coin");
  ASSERT_TRUE(ref);
  // The tag and the child both differ, so each object made below shows which template it came
  // from.
  h.addTemplate("Coin", R"({"name": "Coin", "tag": "New", "children": [{"name": "Shine"}]})");
  kip::Object* old = h.engine.instantiate(ref);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->tag(), "Old");
  EXPECT_TRUE(old->children().empty());
  // By name the template is looked up at the time of the call, so this one has the new tag and the
  // child Shine.
  kip::Object* fresh = h.engine.instantiate("Coin");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->tag(), "New");
  EXPECT_EQ(fresh->children().size(), 1u);
}

}  // namespace
}  // namespace kiptest
