// Destruction is a request: carried out when the running step returns, readable until then, and
// gone for everything that runs after it.
#include <algorithm>

#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

using kip::Vec3;

// The killer (Early) destroys the bomb (Probe) from one kind of step; the watcher (Late) looks for
// it from every step it runs after that.
constexpr const char* kKillScene = R"({"objects": [
  {"name": "Killer", "components": [{"type": "Early", "fields": {"label": "killer"}}],
   "body": {"type": "kinematic"}, "colliders": [{"shape": "box", "size": [1, 1], "trigger": true}]},
  {"name": "Bomb", "tag": "Bomb", "position": [1, 2, 3], "components": [{"type": "Probe", "fields": {"label": "bomb"}}]},
  {"name": "Watcher", "components": [{"type": "Late", "fields": {"label": "watcher"}}]},
  {"name": "Intruder", "body": {"type": "dynamic", "gravityScale": 0}, "colliders": [{"shape": "circle", "radius": 0.3}]}
]})";

struct KillCase {
  const char* name;
  // Puts `kill` on the killer's step of this kind.
  void (*arm)(Probe& killer, Probe::Hook kill);
};

const KillCase kKillCases[] = {
    {"CreationStep", [](Probe& k, Probe::Hook kill) { k.onStart = kill; }},
    {"PerFrameStep", [](Probe& k, Probe::Hook kill) { k.onUpdate = kill; }},
    {"PhysicsStep", [](Probe& k, Probe::Hook kill) { k.onFixedUpdate = kill; }},
    {"TriggerHandler", [](Probe& k, Probe::Hook kill) { k.onTriggerEntered = kill; }},
    {"DelayedCall",
     [](Probe& k, Probe::Hook kill) {
       k.onStart = [](Probe& p) { p.invoke("Ping", 0); };
       k.onPing = kill;
     }},
};

class DestroyFrom : public ProbeTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(DestroyFrom, ObjectIsReadableUntilTheStepReturnsThenGone) {
  h.loadScene(kKillScene);
  kip::Object* bomb = h.engine.findByName("Bomb");
  const kip::ObjectRef bombRef = bomb->ref();
  const std::uint64_t bombId = bomb->id();

  bool killed = false;
  std::string tagAfterRequest;
  Vec3 positionAfterRequest;
  bool handleAfterRequest = false;
  GetParam().arm(probe("Killer"), [&](Probe& killer) {
    if (killed) return;
    killed = true;
    killer.engine().destroy(bomb);
    tagAfterRequest = bomb->tag();
    positionAfterRequest = bomb->position();
    handleAfterRequest = static_cast<bool>(bombRef);
    note("kill");
  });
  // The watcher reports what it finds from every step; its delayed call comes due after the
  // killer's, which was scheduled first.
  Probe& watcher = probe("Watcher");
  auto look = [&](Probe& w) {
    if (killed) note(w.engine().findWithTag("Bomb") || w.engine().findByName("Bomb") ? "watch:found" : "watch:gone");
  };
  watcher.onStart = [&](Probe& w) {
    look(w);
    w.invoke("Ping", 0);
  };
  watcher.onUpdate = look;
  watcher.onFixedUpdate = look;
  watcher.onPing = look;

  // Frame 0 is shorter than a physics step; frame 1 takes the first one.
  h.runFrames(3);

  ASSERT_TRUE(killed);
  EXPECT_EQ(tagAfterRequest, "Bomb");
  EXPECT_EQ(positionAfterRequest, (Vec3{1, 2, 3}));
  EXPECT_TRUE(handleAfterRequest) << "the handle must hold until the step returns";

  const auto& lines = journal();
  const auto kill = std::find(lines.begin(), lines.end(), "kill");
  ASSERT_NE(kill, lines.end());
  std::vector<std::string> after(kill + 1, lines.end());
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const std::string& l) { return l.rfind("bomb.", 0) == 0; }))
      << "the bomb ran a step after its destruction";
  const auto watches = std::count_if(after.begin(), after.end(), [](const std::string& l) { return l.rfind("watch:", 0) == 0; });
  EXPECT_GT(watches, 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), "watch:gone"), watches) << "a later step still found the bomb";

  EXPECT_FALSE(bombRef);
  EXPECT_EQ(h.engine.findById(bombId), nullptr);
  const auto destroys = h.events("destroy");
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(destroys[0]["name"], "Bomb");
  EXPECT_EQ(destroys[0]["tag"], "Bomb");
  EXPECT_EQ(destroys[0]["id"], bombId);
}

INSTANTIATE_TEST_SUITE_P(Steps, DestroyFrom, ::testing::ValuesIn(kKillCases), rowName<KillCase>);

using Destruction = ProbeTest;

TEST_F(Destruction, ChildrenGoWithTheirParentEachWithATraceLine) {
  h.loadScene(R"({"objects": [
    {"name": "Parent", "children": [
      {"name": "A", "tag": "Kid", "children": [{"name": "A1", "tag": "Kid"}]},
      {"name": "B", "tag": "Kid"}]},
    {"name": "Bystander", "tag": "Kid"},
    {"name": "Boss", "components": [{"type": "Probe"}]}
  ]})");
  kip::Object* parent = h.engine.findByName("Parent");
  std::vector<kip::ObjectRef> refs;
  for (const char* n : {"Parent", "A", "A1", "B"}) refs.push_back(h.engine.findByName(n)->ref());

  // First a child alone: the parent and the other child stay.
  probe("Boss").onUpdate = [&](Probe& p) {
    if (p.updates == 1) p.engine().destroy(p.engine().findByName("B"));
    if (p.updates == 2) p.engine().destroy(parent);
  };
  h.runFrames(1);
  ASSERT_TRUE(refs[0]);
  EXPECT_FALSE(refs[3]);
  ASSERT_EQ(parent->children().size(), 1u);
  EXPECT_EQ(parent->children()[0]->name(), "A");

  h.runFrames(1);
  for (const auto& r : refs) EXPECT_FALSE(r);
  ASSERT_EQ(h.engine.findAllWithTag("Kid").size(), 1u);
  EXPECT_EQ(h.engine.findWithTag("Kid")->name(), "Bystander");

  std::vector<std::string> names;
  for (const auto& e : h.events("destroy")) names.push_back(e["name"]);
  std::vector<std::string> expected{"B", "Parent", "A", "A1"};
  std::sort(names.begin() + 1, names.end());
  std::sort(expected.begin() + 1, expected.end());
  EXPECT_EQ(names, expected);
}

// One step may ask for a parent and its child in either order; each goes once. (No handles are
// held here: a handle keeps the memory of a destroyed object around and would hide a stale read.)
TEST_F(Destruction, ParentAndChildAskedForInOneStepInEitherOrder) {
  for (bool parentFirst : {true, false}) {
    h.loadScene(R"({"objects": [{"name": "Parent", "children": [{"name": "Kid"}]}, {"name": "Boss", "components": [{"type": "Probe"}]}]})");
    probe("Boss").onUpdate = [&](Probe& p) {
      kip::Object* parent = p.engine().findByName("Parent");
      kip::Object* kid = p.engine().findByName("Kid");
      p.engine().destroy(parentFirst ? parent : kid);
      p.engine().destroy(parentFirst ? kid : parent);
    };
    h.trace.str("");
    h.runFrames(1);
    EXPECT_EQ(h.engine.findByName("Parent"), nullptr);
    EXPECT_EQ(h.engine.findByName("Kid"), nullptr);
    EXPECT_EQ(h.events("destroy").size(), 2u) << (parentFirst ? "parent first" : "child first");
  }
}

TEST_F(Destruction, WithADelayItIsATimerOnGameTime) {
  h.loadScene(R"({"objects": [{"name": "Fuse", "components": [{"type": "Probe", "fields": {"label": "fuse"}}]}]})");
  Probe& fuse = probe("Fuse");
  const kip::ObjectRef ref = fuse.object().ref();
  fuse.onStart = [](Probe& p) {
    p.engine().destroy(&p.object(), 0.5);
    p.engine().destroy(&p.object(), 1.0);  // the later timer finds it gone
  };
  // Frames start at 0, 0.25, 0.5: the object runs all three, and goes at the end of the third.
  h.runFrames(2, 0.25);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->getComponent<Probe>()->updates, 2);
  h.runFrames(1, 0.25);
  EXPECT_FALSE(ref);
  EXPECT_EQ(journalOf("fuse.update").size(), 3u);
  h.runUntil(1.5, 0.25);
  const auto destroys = h.events("destroy");
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_DOUBLE_EQ(destroys[0]["t"].get<double>(), 0.5);
}

// Destroying a body ends its overlaps, and the zones it leaves hear of it at once. What such a
// handler destroys in turn, even the parent of the object going, must not pull the rug from under
// the destruction that is still running.
TEST_F(Destruction, ExitHandlersRunByADestructionMayDestroyMore) {
  h.loadScene(R"({"objects": [
    {"name": "Zone", "components": [{"type": "Probe", "fields": {"label": "zone"}}],
     "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [2, 2], "trigger": true}]},
    {"name": "Carrier", "children": [
      {"name": "Rider", "body": {"type": "dynamic", "gravityScale": 0},
       "colliders": [{"shape": "circle", "radius": 0.3}]}]}
  ]})");
  const kip::ObjectRef carrier = h.engine.findByName("Carrier")->ref();
  const kip::ObjectRef rider = h.engine.findByName("Rider")->ref();
  Probe& zone = probe("Zone");
  zone.onTriggerLeft = [&](Probe& p) { p.engine().destroy(carrier.get()); };
  h.runFrames(2);
  ASSERT_EQ(journalOf("zone.enter:Rider").size(), 1u);

  h.engine.destroy(rider.get());
  h.runFrames(2);
  EXPECT_EQ(journalOf("zone.exit:Rider").size(), 1u);
  EXPECT_FALSE(rider);
  EXPECT_FALSE(carrier);
  std::vector<std::string> names;
  for (const auto& e : h.events("destroy")) names.push_back(e["name"]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Carrier", "Rider"}));
}

}  // namespace
}  // namespace kiptest

namespace kiptest {
namespace {

// The first of two components of an object destroys the other object of a contact: the second
// is not told of a contact with an object that has gone, and nothing reads the gone object (the
// sanitizer build would see a read of freed memory).
TEST_F(ProbeTest, AContactPartnerDestroyedByTheFirstComponentReachesNoOtherComponent) {
  h.loadScene(R"({"objects": [
    {"name": "Catcher", "body": {"type": "kinematic"}, "colliders": [{"shape": "box", "size": [1, 1], "trigger": true}],
     "components": [{"type": "Early", "fields": {"label": "first"}}, {"type": "Probe", "fields": {"label": "second"}}]},
    {"name": "Intruder", "body": {"type": "dynamic", "gravityScale": 0}, "colliders": [{"shape": "circle", "radius": 0.3}]}
  ]})");
  kip::Object* catcher = h.engine.findByName("Catcher");
  ASSERT_NE(catcher, nullptr);
  ASSERT_EQ(catcher->components().size(), 2u);
  auto* first = dynamic_cast<Probe*>(catcher->components()[0].get());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->label, "first");
  first->onTriggerEntered = [](Probe& p) {
    if (kip::Object* intruder = p.engine().findByName("Intruder")) p.engine().destroy(intruder);
  };
  h.runFrames(3);
  EXPECT_EQ(h.engine.findByName("Intruder"), nullptr);
  EXPECT_EQ(journalOf("first.enter"), (std::vector<std::string>{"first.enter:Intruder"}));
  EXPECT_TRUE(journalOf("second.enter").empty());
}

}  // namespace
}  // namespace kiptest
