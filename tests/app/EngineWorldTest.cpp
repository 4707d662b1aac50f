// The engine with its real services: Box2D contacts delivered to components, bodies that follow
// their objects, and sound objects on the headless audio.
#include <gtest/gtest.h>

#include <memory>

#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/engine/Engine.h"
#include "platform/physics/PhysicsWorld.h"
#include "tests/support/EngineTestKit.h"

namespace {

// Writes down every contact its object is told about, as "solid:Other", "enter:Other", "exit:Other".
class ContactLog : public kip::Component {
 public:
  // Shared by every ContactLog, so lines from both parties of a contact land in one list in the
  // order they were told, and lines written by an object stay after it is destroyed.
  static inline std::vector<std::string> log;
  bool destroySelfOnEnter = false;
  // Naming the field here lets a scene set it through a component's "fields", as the Diver's scene
  // does.
  void describe(kip::Describe& d) override { d.setting("destroySelfOnEnter", destroySelfOnEnter); }
  void onContactBegin(kip::Object& other) override { log.push_back(object().name() + " solid:" + other.name()); }
  void onTriggerEnter(kip::Object& other) override {
    log.push_back(object().name() + " enter:" + other.name());
    // The object asks for its own destruction while its contact is still being delivered, so the
    // other party's exit has to come from the removal and not from movement.
    if (destroySelfOnEnter) engine().destroy(&object());
  }
  // Exits carry the other object's tag after "@", so expected lines read like "Zone
  // exit:Diver@Bomb"; an object given no tag in its scene shows "Untagged".
  void onTriggerExit(kip::Object& other) override {
    // The other party can still be read while its exit is told.
    log.push_back(object().name() + " exit:" + other.name() + "@" + other.tag());
  }
};

kip::ComponentRegistry registry() {
  kip::ComponentRegistry r;
  r.add<ContactLog>("ContactLog", 0);
  return r;
}

// Looks for the exact line anywhere in the log, so it proves neither order nor how many times the
// line was told. A test that needs those compares the whole log.
bool logged(const std::string& line) {
  return std::find(ContactLog::log.begin(), ContactLog::log.end(), line) != ContactLog::log.end();
}

// Each test gets a new engine, but the log is static and would still hold the previous test's
// lines, so SetUp empties it.
struct EngineWorld : ::testing::Test {
  void SetUp() override { ContactLog::log.clear(); }
  kiptest::EngineHarness h{registry()};
};

}  // namespace

TEST_F(EngineWorld, SolidContactIsToldToBothObjects) {
  h.loadScene(R"({"objects": [
    {"name": "Floor", "tag": "Platform", "position": [0, -1, 0], "body": {"type": "static"},
     "colliders": [{"shape": "box", "size": [10, 1]}], "components": [{"type": "ContactLog"}]},
    {"name": "Ball", "position": [0, 1, 0], "body": {"type": "dynamic"},
     "colliders": [{"shape": "circle", "radius": 0.25}], "components": [{"type": "ContactLog"}]}]})");
  // The floor is 1 high and centred on y = -1, so its top is at -0.5; a ball of radius 0.25
  // resting there has its centre at -0.25.
  h.runUntil(2);
  EXPECT_TRUE(logged("Floor solid:Ball"));
  EXPECT_TRUE(logged("Ball solid:Floor"));
  // The ball rests on the floor: its object followed its body down.
  EXPECT_NEAR(h.engine.findByName("Ball")->position().y, -0.25, 0.05);
}

TEST_F(EngineWorld, TriggerLeftWhenTheOtherGoesInsideItsOwnContactHandler) {
  h.loadScene(R"({"objects": [
    {"name": "Zone", "tag": "Kip_Collid", "body": {"type": "static"},
     "colliders": [{"shape": "box", "size": [4, 1], "trigger": true}], "components": [{"type": "ContactLog"}]},
    {"name": "Diver", "tag": "Bomb", "position": [0, 2, 0], "body": {"type": "dynamic"},
     "colliders": [{"shape": "circle", "radius": 0.2}],
     "components": [{"type": "ContactLog", "fields": {"destroySelfOnEnter": true}}]}]})");
  h.runUntil(2);
  EXPECT_TRUE(logged("Zone enter:Diver"));
  EXPECT_TRUE(logged("Diver enter:Zone"));
  EXPECT_TRUE(logged("Zone exit:Diver@Bomb"));
  // The log shows the exit was told; this shows that the destruction asked for inside the handler
  // was also carried out.
  EXPECT_EQ(h.engine.findByName("Diver"), nullptr);
}

TEST_F(EngineWorld, TriggerEnteredAndLeftByABodyPassingThrough) {
  h.loadScene(R"({"objects": [
    {"name": "Zone", "body": {"type": "static"},
     "colliders": [{"shape": "box", "size": [4, 0.5], "trigger": true}], "components": [{"type": "ContactLog"}]},
    {"name": "Ball", "position": [0, 1, 0], "body": {"type": "dynamic"}, "colliders": [{"shape": "circle", "radius": 0.2}]}]})");
  h.runUntil(2);
  // Comparing the whole log rules out repeated enters or exits. The Ball has no ContactLog, so
  // only the Zone writes lines.
  EXPECT_EQ(ContactLog::log, (std::vector<std::string>{"Zone enter:Ball", "Zone exit:Ball@Untagged"}));
}

TEST_F(EngineWorld, ColliderSwitchedToTriggerAndBack) {
  h.loadScene(R"({"objects": [
    {"name": "Floor", "position": [0, -1, 0], "body": {"type": "static"},
     "colliders": [{"shape": "box", "size": [10, 1]}], "components": [{"type": "ContactLog"}]},
    {"name": "Ball", "position": [0, 0, 0], "body": {"type": "dynamic"}, "colliders": [{"shape": "circle", "radius": 0.25}]}]})");
  h.runUntil(1);
  kip::Object* floor = h.engine.findByName("Floor");
  kip::Object* ball = h.engine.findByName("Ball");
  // Measured before the switch, so the later check is about the fall through the floor and not
  // about the exact resting height.
  const float resting = ball->position().y;
  floor->boxCollider()->setTrigger(true);  // the ball now falls into it
  // runUntil takes a point in engine time, not a duration: this runs 0.2 s beyond the first
  // second, and the next call 0.1 s more.
  h.runUntil(1.2);
  EXPECT_TRUE(logged("Floor enter:Ball"));
  EXPECT_LT(ball->position().y, resting - 0.05);
  // Turning solid again has to end the trigger overlap, and the Floor must be told of that as an
  // exit.
  floor->boxCollider()->setTrigger(false);
  EXPECT_FALSE(floor->boxCollider()->isTrigger());
  h.runUntil(1.3);
  EXPECT_TRUE(logged("Floor exit:Ball@Untagged"));
}

TEST_F(EngineWorld, ABodyUnderATweenedParentFollowsIt) {
  // The parent carries no body; the child's kinematic body must go where the tween takes the
  // parent, and be felt there by a sensor.
  h.loadScene(R"({"objects": [
    {"name": "Face", "position": [-3, 0, 0], "children": [
      {"name": "Enemy", "position": [0, 0.5, 0], "body": {"type": "kinematic"},
       "colliders": [{"shape": "circle", "radius": 0.2, "trigger": true}]}]},
    {"name": "Probe", "position": [3, 0.5, 0], "body": {"type": "dynamic", "gravityScale": 0},
     "colliders": [{"shape": "circle", "radius": 0.2}], "components": [{"type": "ContactLog"}]}]})");
  h.runFrames(1);
  // The Face goes from x = -3 to 3, so the Enemy, held 0.5 above it, ends at (3, 0.5). That is
  // where the Probe waits, kept from falling by its gravityScale of 0.
  h.engine.tween(*h.engine.findByName("Face"), kip::TweenKind::MoveTo, {{"x", 3}, {"time", 0.5}, {"easetype", 21}});
  h.runUntil(1);
  const kip::Vec3 p = h.engine.findByName("Enemy")->position();
  EXPECT_NEAR(p.x, 3, 1e-4);
  EXPECT_NEAR(p.y, 0.5, 1e-4);
  EXPECT_TRUE(logged("Probe enter:Enemy"));
}

// Static bodies are only looked at once their object may have moved: every way of moving one
// (its own position, a parent's move, turn or scale, a new parent, a tween) must still take the
// body along by the next physics step, and a static body nobody moved stays where it was.
TEST_F(EngineWorld, StaticBodiesFollowEveryWayTheirObjectsMove) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas capture nothing and find their objects by name in
    // the engine they are handed.
    void (*move)(kip::Engine&);
    kip::Vec2 expected;  // where the Wall's body must be
  };
  // The Wall sits at local (1, 0) under a Base at the origin. Moving the Base to x = 2 gives 3,
  // turning it 90 degrees gives (0, 1), tripling its x scale gives 3, and tweening it to x = -2
  // gives -1.
  const Case cases[] = {
      {"its own position", [](kip::Engine& e) { e.findByName("Wall")->setPosition({4, 1, 0}); }, {4, 1}},
      {"its parent moved", [](kip::Engine& e) { e.findByName("Base")->setLocalPosition({2, 0, 0}); }, {3, 0}},
      {"its parent turned", [](kip::Engine& e) { e.findByName("Base")->setLocalRotation({0, 0, 90}); }, {0, 1}},
      {"its parent rescaled", [](kip::Engine& e) { e.findByName("Base")->setLocalScale({3, 1, 1}); }, {3, 0}},
      {"a new parent", [](kip::Engine& e) {
         kip::Object* wall = e.findByName("Wall");
         wall->setParent(e.findByName("Mover"));
         // Set after the new parent, because a local position is measured from the current one:
         // the Mover at (-5, 0) plus (0, 2) gives (-5, 2).
         wall->setLocalPosition({0, 2, 0});
       }, {-5, 2}},
      {"a tween", [](kip::Engine& e) {
         e.tween(*e.findByName("Base"), kip::TweenKind::MoveTo, {{"x", -2}, {"time", 0.1}, {"easetype", 21}});
       }, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A separate world for each case, since a move left over from an earlier case would shift the
    // expected place.
    kiptest::EngineHarness world{registry()};
    world.loadScene(R"({"objects": [
      {"name": "Base", "children": [
        {"name": "Wall", "position": [1, 0, 0], "body": {"type": "static"}, "colliders": [{"shape": "box"}]}]},
      {"name": "Mover", "position": [-5, 0, 0]},
      {"name": "Still", "position": [7, 7, 0], "body": {"type": "static"}, "colliders": [{"shape": "box"}]}]})");
    // Lets the bodies settle where the scene put them, so the move that follows is a change to a
    // static body already in place.
    world.runFrames(2);
    c.move(world.engine);
    world.runUntil(world.engine.time() + 0.5);
    kip::PhysicsWorld& physics = world.engine.physics();
    // Read from the physics world by body id, because the object's own position would be right
    // even if its body had stayed behind.
    const kip::Vec2 wall = physics.position(world.engine.findByName("Wall")->body()->id());
    EXPECT_NEAR(wall.x, c.expected.x, 1e-4);
    EXPECT_NEAR(wall.y, c.expected.y, 1e-4);
    const kip::Vec2 still = physics.position(world.engine.findByName("Still")->body()->id());
    // Compared exactly, unlike the Wall: a body nobody moved must not drift even by rounding.
    EXPECT_EQ(still.x, 7);
    EXPECT_EQ(still.y, 7);
  }
}

TEST_F(EngineWorld, SoundObjectsPlayWhenMadePauseResumeAndOneShotsGoWhenDone) {
  kip::SoundBank bank;
  std::string error;
  ASSERT_TRUE(bank.load(std::filesystem::path(KIP_SOURCE_DIR) / "assets/sounds/sounds.json", &error)) << error;
  auto audio = kip::makeHeadlessAudio(bank);
  // Set before the scene loads, because the Tune is expected to be playing as soon as it is made.
  h.engine.setAudio(audio.get());
  h.loadScene(R"({"objects": [{"name": "Tune", "sound": {"sound": "music_stage", "loop": true, "music": true}}]})");
  h.addTemplate("t_Jump", R"({"name": "Jump", "sound": {"sound": "jump", "removeWhenDone": true}})");
  kip::Object* tune = h.engine.findByName("Tune");
  EXPECT_TRUE(h.engine.soundPlaying(*tune));
  h.engine.pauseSound(*tune);
  EXPECT_FALSE(h.engine.soundPlaying(*tune));
  h.engine.resumeSound(*tune);
  EXPECT_TRUE(h.engine.soundPlaying(*tune));

  // Held as a reference that turns false once the object is gone; a raw pointer could not be asked
  // that after removal.
  kip::ObjectRef jump = h.engine.instantiate("t_Jump")->ref();
  ASSERT_TRUE(jump);
  const double length = bank.durationSeconds("jump");
  // No time has been run yet in this test, so engine time equals time since the jump began:
  // halfway through it must still exist, and 0.1 s past its length it must be gone.
  h.runUntil(length * 0.5);
  EXPECT_TRUE(jump);
  h.runUntil(length + 0.1);
  EXPECT_FALSE(jump);
  EXPECT_TRUE(h.engine.soundPlaying(*tune));  // the looping music plays on
}
