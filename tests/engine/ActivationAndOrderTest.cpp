// Activation (an inactive parent switches off its children; creation steps wait for the first
// active frame) and the order of per-frame steps.
#include <map>
#include <string>
#include <vector>

#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

// No probe may run a per-frame, physics or called step before its creation step, nor run its
// creation step twice.
void expectCreationStepsFirst() {
  std::map<std::string, int> starts;
  for (const auto& line : journal()) {
    const auto dot = line.find('.');
    if (dot == std::string::npos) continue;
    const std::string who = line.substr(0, dot);
    if (line.substr(dot + 1) == "start") {
      EXPECT_EQ(++starts[who], 1) << who << " started twice";
    } else {
      EXPECT_EQ(starts[who], 1) << line << " ran before " << who << ".start";
    }
  }
}

// The journal entries between the marks "frame N" and "frame N+1".
std::vector<std::string> frameLines(int n) {
  std::vector<std::string> lines;
  bool in = false;
  for (const auto& line : journal()) {
    if (line.rfind("frame ", 0) == 0) {
      in = line == "frame " + std::to_string(n);
      continue;
    }
    if (in) lines.push_back(line);
  }
  return lines;
}

class Activation : public ProbeTest {
 protected:
  void runMarkedFrames(int n) {
    for (int i = 0; i < n; ++i) {
      note("frame " + std::to_string(frame_++));
      h.runFrames(1);
    }
  }
  int frame_ = 0;
};

TEST_F(Activation, InactiveParentSwitchesOffItsChildrenUntilItIsBackOn) {
  h.loadScene(R"({"objects": [
    {"name": "Parent", "active": false, "children": [
      {"name": "Kid", "components": [{"type": "Probe", "fields": {"label": "kid"}}]}]}
  ]})");
  kip::Object* parent = h.engine.findByName("Parent");
  kip::Object* kid = h.engine.findByName("Kid");
  EXPECT_TRUE(kid->activeSelf());
  EXPECT_FALSE(kid->activeInHierarchy());

  runMarkedFrames(5);  // long enough for physics steps too
  EXPECT_TRUE(journalOf("kid.").empty()) << "a component of an inactive object ran";

  parent->setActive(true);
  runMarkedFrames(3);
  Probe& p = probe("Kid");
  EXPECT_EQ(p.starts, 1);
  EXPECT_EQ(p.updates, 3);
  EXPECT_GT(p.fixedUpdates, 0);

  parent->setActive(false);
  const int updates = p.updates, fixed = p.fixedUpdates;
  runMarkedFrames(5);
  EXPECT_EQ(p.updates, updates);
  EXPECT_EQ(p.fixedUpdates, fixed);

  parent->setActive(true);
  runMarkedFrames(1);
  EXPECT_EQ(p.updates, updates + 1);
  expectCreationStepsFirst();
}

// Which classes a step pass leaves out: only those that would run Component's empty step.
class StartsOnly : public kip::Component {
 public:
  void start() override {}
};
class StepsInPrivate : public kip::Component {
  void update() override {}
  void fixedUpdate() override {}
};
class ProbeKin : public Probe {};

TEST(StepOwners, OnlyAStepInheritedFromComponentItselfIsLeftOut) {
  kip::ComponentRegistry r;
  r.add<StartsOnly>("StartsOnly", 0);
  r.add<StepsInPrivate>("StepsInPrivate", 0);
  r.add<ProbeKin>("ProbeKin", 0);
  struct Case {
    const char* type;
    bool updates, fixedUpdates;
  };
  for (const Case& c : {Case{"StartsOnly", false, false}, Case{"StepsInPrivate", true, true}, Case{"ProbeKin", true, true}}) {
    const auto* e = r.find(c.type);
    ASSERT_NE(e, nullptr) << c.type;
    EXPECT_EQ(e->updates, c.updates) << c.type;
    EXPECT_EQ(e->fixedUpdates, c.fixedUpdates) << c.type;
  }
}

// Moving an object out from under an inactive parent switches it on as much as switching the
// parent on does; moving it under one switches it off, from the next component's step on.
TEST_F(Activation, MovingUnderAnotherParentSwitchesTheObjectOnOrOff) {
  h.loadScene(R"({"objects": [
    {"name": "Off", "active": false, "children": [
      {"name": "Kid", "components": [{"type": "Probe", "fields": {"label": "kid"}}]}]},
    {"name": "On"},
    {"name": "Mover", "components": [{"type": "Early", "fields": {"label": "mover"}}]}
  ]})");
  kip::Object* kid = h.engine.findByName("Kid");
  runMarkedFrames(3);
  EXPECT_TRUE(journalOf("kid.").empty());

  kid->setParent(h.engine.findByName("On"));
  runMarkedFrames(2);
  Probe& p = probe("Kid");
  EXPECT_EQ(p.starts, 1);
  EXPECT_EQ(p.updates, 2);

  // The mover runs first (an earlier execution order) and puts the kid back in the dark within the pass.
  probe("Mover").onUpdate = [&](Probe&) { kid->setParent(h.engine.findByName("Off")); };
  runMarkedFrames(2);
  EXPECT_EQ(p.updates, 2);
  expectCreationStepsFirst();
}

// A component added while the frame runs starts before its first per-frame step: added in a
// physics step, it starts before the per-frame steps of that frame; added in a per-frame step,
// it starts at the top of the next frame. Added to an inactive object, it waits.
TEST_F(Activation, CreationStepRunsWhenTheObjectIsFirstActiveAndBeforeAnyOtherStep) {
  h.loadScene(R"({"objects": [
    {"name": "Maker", "components": [{"type": "Probe", "fields": {"label": "maker"}}]},
    {"name": "Asleep", "active": false}
  ]})");
  auto addProbe = [](kip::Engine& e, kip::Object& o, const std::string& label) {
    e.addComponent<Probe>(o, "Probe")->label = label;
  };
  Probe& maker = probe("Maker");
  maker.onUpdate = [&](Probe& p) {
    if (p.updates == 1) addProbe(p.engine(), *p.engine().createObject("ByUpdate"), "byupdate");
    if (p.updates == 1) addProbe(p.engine(), *p.engine().findByName("Asleep"), "asleep");
  };
  maker.onFixedUpdate = [&](Probe& p) {
    if (p.fixedUpdates == 1) addProbe(p.engine(), *p.engine().createObject("ByPhysics"), "byphysics");
  };
  runMarkedFrames(3);  // frame 0 is shorter than a physics step; frame 1 takes the first one

  EXPECT_EQ(frameLines(1), (std::vector<std::string>{"byupdate.start", "maker.fixed", "byupdate.fixed", "byphysics.start",
                                                      "maker.update", "byupdate.update", "byphysics.update"}));
  EXPECT_TRUE(journalOf("asleep.").empty());

  h.engine.findByName("Asleep")->setActive(true);
  runMarkedFrames(1);
  const auto last = frameLines(3);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.front(), "asleep.start");
  expectCreationStepsFirst();
}

TEST_F(Activation, TagLookupsFindTheEarliestActiveObjectThroughRetagsAndDestruction) {
  // Found as a walk over all objects in creation order would find them: the first active one,
  // whatever was retagged, switched off or destroyed on the way.
  h.loadScene(R"({"objects": [
    {"name": "Off", "active": false, "children": [{"name": "Hidden", "tag": "Player"}]},
    {"name": "First", "tag": "Player"},
    {"name": "Second", "tag": "Enemy"},
    {"name": "Third", "tag": "Player"}
  ]})");
  kip::Engine& e = h.engine;
  auto names = [&](const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& r : e.findAllWithTag(tag)) out.push_back(r->name());
    return out;
  };
  EXPECT_EQ(e.findWithTag("Player")->name(), "First");
  EXPECT_EQ(names("Player"), (std::vector<std::string>{"First", "Third"}));

  e.findByName("Second")->setTag("Player");  // retagged: now between the two
  EXPECT_EQ(names("Player"), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(names("Enemy"), std::vector<std::string>{});
  e.findByName("First")->setTag("Untagged");
  EXPECT_EQ(e.findWithTag("Player")->name(), "Second");
  e.findByName("Off")->setActive(true);  // the earliest of them all comes on
  EXPECT_EQ(e.findWithTag("Player")->name(), "Hidden");

  e.destroy(e.findByName("Off"));
  h.runFrames(1);
  EXPECT_EQ(names("Player"), (std::vector<std::string>{"Second", "Third"}));
  kip::Object* made = e.createObject("Made");
  made->setTag("Player");
  EXPECT_EQ(names("Player"), (std::vector<std::string>{"Second", "Third", "Made"}));
  EXPECT_EQ(e.findWithTag("Nobody"), nullptr);
}

using ExecutionOrder = Activation;

TEST_F(ExecutionOrder, ByClassOrderThenByCreation) {
  h.loadScene(R"({"objects": [
    {"name": "L1", "components": [{"type": "Late", "fields": {"label": "L1"}}]},
    {"name": "P1", "components": [{"type": "Probe", "fields": {"label": "P1"}}]},
    {"name": "E1", "components": [{"type": "Early", "fields": {"label": "E1"}}]},
    {"name": "Pair", "components": [{"type": "Late", "fields": {"label": "L2"}},
                                    {"type": "Probe", "fields": {"label": "P2"}}]}
  ]})");
  runMarkedFrames(1);
  kip::Object* late = h.engine.createObject("E2");
  h.engine.addComponent<Probe>(*late, "Early")->label = "E2";
  runMarkedFrames(1);  // E2 starts at the top of this frame
  runMarkedFrames(1);  // 1/60 s frames: this one holds a physics step

  const std::vector<std::string> updates{"E1.update", "E2.update", "P1.update", "P2.update", "L1.update", "L2.update"};
  std::vector<std::string> frame2Updates, frame2Fixed;
  for (const auto& l : frameLines(2)) {
    if (l.find(".update") != std::string::npos) frame2Updates.push_back(l);
    if (l.find(".fixed") != std::string::npos) frame2Fixed.push_back(l.substr(0, l.find('.')) + ".update");
  }
  EXPECT_EQ(frame2Updates, updates);
  EXPECT_EQ(frame2Fixed, updates) << "physics steps follow the same order";
}

}  // namespace
}  // namespace kiptest
