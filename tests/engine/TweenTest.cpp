// Tweens through the engine: kinds and named values, defaults, loops, the cancel rule, and their
// lives (with the object, on game time).
#include <cmath>

#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

using kip::TweenArgs;
using kip::TweenKind;
using kip::Vec3;

constexpr double kDt = 0.125;  // exact in binary, so sample times are exact
constexpr int kLinear = 21;

struct Reading {
  Vec3 position;
  Vec3 rotation;
  Vec3 scale{1, 1, 1};
  float alpha = 1;
};

Reading R(Vec3 position, Vec3 rotation = {}, Vec3 scale = {1, 1, 1}, float alpha = 1) {
  return {position, rotation, scale, alpha};
}

void expectNear(const Reading& got, const Reading& want, const std::string& when) {
  auto near = [&](Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what << ".x " << when;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what << ".y " << when;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what << ".z " << when;
  };
  near(got.position, want.position, "position");
  near(got.rotation, want.rotation, "rotation");
  near(got.scale, want.scale, "scale");
  EXPECT_NEAR(got.alpha, want.alpha, 1e-4) << "alpha " << when;
}

class Tweens : public ProbeTest {
 protected:
  // An object with a text part, so that it has a colour to fade.
  kip::Object& make(const Reading& r = R({})) {
    kip::Object* o = h.engine.createObject("Tweened");
    o->setText("tween");
    o->setLocalPosition(r.position);
    o->setLocalRotation(r.rotation);
    o->setLocalScale(r.scale);
    kip::Color c = *o->color();
    c.a = r.alpha;
    o->setColor(c);
    return *o;
  }
  static Reading read(kip::Object& o) { return {o.position(), o.rotation(), o.localScale(), o.color()->a}; }
  // Runs frames until the tweens have advanced to `t` seconds of game time after the first frame.
  void at(double t) {
    h.runUntil(t + kDt, kDt);
  }
};

// A tween with no values but its target: 1 s of easeOutExpo.
TEST_F(Tweens, DefaultsToOneSecondOfEaseOutExpo) {
  kip::Object& o = make();
  h.engine.tween(o, TweenKind::MoveTo, {{"x", 10}});
  for (double t : {0.25, 0.5, 0.875}) {
    at(t);
    EXPECT_NEAR(o.position().x, 10 * (1 - std::pow(2.0, -10 * t)), 1e-4) << "at " << t;
    EXPECT_EQ(h.engine.tweens().count(), 1u);
  }
  at(1.0);
  EXPECT_EQ(o.position().x, 10.0f);
  EXPECT_EQ(h.engine.tweens().count(), 0u);
}

struct KindCase {
  const char* name;
  Reading start;
  TweenKind kind;
  TweenArgs args;  // linear over 1 s is added
  Reading half;
  Reading end;
};

const KindCase kKinds[] = {
    {"MoveToXKeepsTheOtherAxes", R({1, 2, 3}), TweenKind::MoveTo, {{"x", 5}}, R({3, 2, 3}), R({5, 2, 3})},
    {"MoveToFullPosition", R({1, 2, 3}), TweenKind::MoveTo, {{"position", Vec3{5, -2, 1}}}, R({3, 0, 2}), R({5, -2, 1})},
    {"MoveByAlongOwnAxes", R({1, 1, 0}), TweenKind::MoveBy, {{"x", 2}, {"y", 1}}, R({2, 1.5f, 0}), R({3, 2, 0})},
    {"MoveByTurnedHalfAroundGoesTheOtherWay", R({1, 1, 0}, {0, 0, 180}), TweenKind::MoveBy, {{"x", 2}},
     R({0, 1, 0}, {0, 0, 180}), R({-1, 1, 0}, {0, 0, 180})},
    {"MoveByTurnedAQuarterGoesUp", R({1, 1, 0}, {0, 0, 90}), TweenKind::MoveBy, {{"x", 2}}, R({1, 2, 0}, {0, 0, 90}),
     R({1, 3, 0}, {0, 0, 90})},
    {"RotateByInTurns", R({}, {0, 0, 10}), TweenKind::RotateBy, {{"z", 0.5}}, R({}, {0, 0, 100}), R({}, {0, 0, 190})},
    {"RotateToInDegrees", R({}, {0, 0, 10}), TweenKind::RotateTo, {{"z", 90}}, R({}, {0, 0, 50}), R({}, {0, 0, 90})},
    {"ScaleToOneAxis", R({}, {}, {1, 2, 1}), TweenKind::ScaleTo, {{"x", 3}}, R({}, {}, {2, 2, 1}), R({}, {}, {3, 2, 1})},
    {"ScaleByFactors", R({}, {}, {2, 2, 1}), TweenKind::ScaleBy, {{"x", 3}, {"y", 0.5}}, R({}, {}, {4, 1.5f, 1}),
     R({}, {}, {6, 1, 1})},
    {"FadeToAlpha", R({}), TweenKind::FadeTo, {{"a", 0.2}}, R({}, {}, {1, 1, 1}, 0.6f), R({}, {}, {1, 1, 1}, 0.2f)},
};

class TweenKinds : public Tweens, public ::testing::WithParamInterface<KindCase> {};

TEST_P(TweenKinds, ReachHalfwayAndTheEndAndTouchNothingElse) {
  const KindCase& c = GetParam();
  kip::Object& o = make(c.start);
  TweenArgs args = c.args;
  args.emplace_back("easetype", kLinear);
  h.engine.tween(o, c.kind, args);
  at(0.5);
  expectNear(read(o), c.half, "halfway");
  at(1.0);
  expectNear(read(o), c.end, "at the end");
  EXPECT_EQ(h.engine.tweens().count(), 0u);
  at(1.5);
  expectNear(read(o), c.end, "after the end");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TweenKinds, ::testing::ValuesIn(kKinds), rowName<KindCase>);

// Shakes jitter in world space, within the amount, and leave the object where it started.
TEST_F(Tweens, ShakeStaysInWorldAxesAndReturnsToTheStart) {
  kip::Object& o = make(R({1, 2, 3}, {0, 0, 90}));
  h.engine.tween(o, TweenKind::ShakePosition, {{"x", 0.5}});
  bool moved = false;
  for (double t = kDt; t < 1.0; t += kDt) {
    at(t);
    const Vec3 p = o.position();
    moved = moved || p.x != 1.0f;
    EXPECT_LE(std::fabs(p.x - 1.0f), 0.5f + 1e-5f) << "at " << t;
    EXPECT_EQ(p.y, 2.0f) << "a shake along x moved y at " << t;
    EXPECT_EQ(p.z, 3.0f);
  }
  EXPECT_TRUE(moved);
  at(1.0);
  EXPECT_NEAR(o.position().x, 1.0f, 1e-5);
  EXPECT_EQ(o.position().y, 2.0f);
  EXPECT_EQ(h.engine.tweens().count(), 0u);
}

struct Sample {
  double t;
  float x;
};

// Each leg of a ping-pong takes the whole duration, back and forth until the object goes; a
// loop starts over from the beginning.
TEST_F(Tweens, PingPongAndLoopRunLegsOfTheDurationUntilTheObjectGoes) {
  kip::Object& pingTo = make();
  kip::Object& pingBy = make();
  kip::Object& loop = make();
  h.engine.tween(pingTo, TweenKind::MoveTo, {{"x", 4}, {"easetype", kLinear}, {"looptype", 2}});
  h.engine.tween(pingBy, TweenKind::MoveBy, {{"x", 2}, {"time", 0.5}, {"easetype", kLinear}, {"looptype", 2}});
  h.engine.tween(loop, TweenKind::MoveTo, {{"x", 4}, {"easetype", kLinear}, {"looptype", 1}});
  const Sample pingToAt[] = {{0.5, 2}, {1, 4}, {1.5, 2}, {2, 0}, {2.5, 2}, {3, 4}, {9.75, 1}};
  const Sample pingByAt[] = {{0.25, 1}, {0.5, 2}, {0.75, 1}, {1, 0}, {1.25, 1}, {9.75, 1}};
  const Sample loopAt[] = {{0.5, 2}, {0.75, 3}, {1.25, 1}, {2.5, 2}, {9.75, 3}};
  std::vector<std::pair<double, std::pair<kip::Object*, float>>> all;
  for (auto s : pingToAt) all.push_back({s.t, {&pingTo, s.x}});
  for (auto s : pingByAt) all.push_back({s.t, {&pingBy, s.x}});
  for (auto s : loopAt) all.push_back({s.t, {&loop, s.x}});
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [t, what] : all) {
    at(t);
    EXPECT_NEAR(what.first->position().x, what.second, 1e-4) << what.first->name() << " at " << t;
  }
  EXPECT_EQ(h.engine.tweens().count(), 3u);

  h.engine.destroy(&pingTo);
  h.engine.destroy(&loop);
  h.runFrames(2, kDt);
  EXPECT_EQ(h.engine.tweens().count(), 1u);
}

// A new tween of the same kind and form ends the running one where it stands; "to" and "by"
// are different forms and run side by side.
TEST_F(Tweens, SameKindAndFormEndsTheRunningOneWhereItStands) {
  kip::Object& o = make();
  h.engine.tween(o, TweenKind::MoveTo, {{"x", 10}, {"easetype", kLinear}});
  h.engine.tween(o, TweenKind::MoveBy, {{"z", 4}, {"easetype", kLinear}});
  at(0.5);
  EXPECT_NEAR(o.position().x, 5, 1e-4);
  h.engine.tween(o, TweenKind::MoveTo, {{"y", 6}, {"easetype", kLinear}});  // begins at 0.625
  at(1.125);
  EXPECT_NEAR(o.position().z, 4, 1e-4) << "the move-by ran beside the move-to";
  EXPECT_NEAR(o.position().y, 3, 1e-4);
  at(2.0);
  EXPECT_NEAR(o.position().x, 5, 1e-4) << "the first move-to went on after the second began";
  EXPECT_NEAR(o.position().y, 6, 1e-4);
  EXPECT_NEAR(o.position().z, 4, 1e-4);
}

// A delayed tween starts when its delay is over, and only then ends the one of its kind: so two
// asked for at once chain, in and then out.
TEST_F(Tweens, DelayedTweenOfTheSameKindChainsAfterTheRunningOne) {
  kip::Object& o = make();
  h.engine.tween(o, TweenKind::MoveTo, {{"x", 4}, {"easetype", kLinear}});
  h.engine.tween(o, TweenKind::MoveTo, {{"x", 0}, {"delay", 1.5}, {"easetype", kLinear}});
  at(1.0);
  EXPECT_NEAR(o.position().x, 4, 1e-4);
  at(2.0);
  EXPECT_NEAR(o.position().x, 2, 1e-4);
  // And when the first still runs as the second begins, it ends there.
  h.engine.tween(o, TweenKind::MoveTo, {{"y", 8}, {"time", 2}, {"easetype", kLinear}});  // begins at 2.125
  h.engine.tween(o, TweenKind::MoveTo, {{"x", 10}, {"delay", 1}, {"easetype", kLinear}});
  at(5.0);
  EXPECT_NEAR(o.position().y, 4, 1e-4) << "the y move should have ended halfway, at 3.125";
  EXPECT_NEAR(o.position().x, 10, 1e-4);
}

TEST_F(Tweens, DelayHoldsTheStartAndTimeZeroJumpsToTheEnd) {
  kip::Object& jump = make();
  kip::Object& late = make();
  h.engine.tween(jump, TweenKind::MoveTo, {{"x", 3}, {"time", 0}, {"delay", 0.5}});
  h.engine.tween(late, TweenKind::MoveTo, {{"x", 4}, {"delay", 0.5}, {"easetype", kLinear}});
  at(0.375);
  EXPECT_EQ(jump.position().x, 0.0f);
  EXPECT_EQ(late.position().x, 0.0f);
  at(0.5);
  EXPECT_EQ(jump.position().x, 3.0f);
  at(1.0);
  EXPECT_NEAR(late.position().x, 2, 1e-4);
  EXPECT_EQ(h.engine.tweens().count(), 1u);
}

// Tweens belong to their object: one on a child goes when the parent is destroyed.
TEST_F(Tweens, DieWithTheirObject) {
  h.loadScene(R"({"objects": [{"name": "Parent", "children": [{"name": "Kid"}]}]})");
  kip::Object* kid = h.engine.findByName("Kid");
  h.engine.tween(*kid, TweenKind::RotateBy, {{"z", 1}, {"looptype", 1}});
  h.engine.tween(*kid, TweenKind::ScaleTo, {{"x", 2}, {"time", 5}});
  at(0.25);
  ASSERT_EQ(h.engine.tweens().count(), 2u);
  h.engine.destroy(h.engine.findByName("Parent"));
  h.runFrames(1, kDt);
  EXPECT_EQ(h.engine.tweens().count(), 0u);
}

}  // namespace
}  // namespace kiptest

namespace kiptest {
namespace {

// What code writes with types and what data and scripts write by name make the same request.
TEST(TweenRequests, TypedAndNamedFormsMeanTheSame) {
  using kip::Ease;
  using kip::LoopType;
  using kip::TweenRequest;
  const struct {
    const char* name;
    TweenRequest typed;
    TweenArgs named;
  } cases[] = {
      {"Defaults", TweenRequest::make(TweenKind::MoveTo), {}},
      {"AxesTimeDelayEaseLoop",
       TweenRequest::make(TweenKind::MoveBy).withX(1).withY(-0.5f).withZ(2).over(0.5f).after(2).eased(Ease::Linear).looping(
           LoopType::PingPong),
       {{"x", 1}, {"y", -0.5}, {"z", 2}, {"time", 0.5}, {"delay", 2.0}, {"easetype", 21}, {"looptype", 2}}},
      {"PositionAndAlpha", TweenRequest::make(TweenKind::FadeTo).withPosition({1, 2, 3}).withAlpha(0.25f).eased(Ease::OutBack),
       {{"position", Vec3{1, 2, 3}}, {"a", 0.25}, {"easetype", 27}}},
      {"NegativeTimesCountAsZero", TweenRequest::make(TweenKind::ScaleTo).over(-1).after(-2), {{"time", -1}, {"delay", -2}}},
  };
  for (const auto& c : cases) {
    const TweenRequest n = TweenRequest::from(c.typed.kind, c.named);
    const TweenRequest& t = c.typed;
    EXPECT_EQ(t.kind, n.kind) << c.name;
    EXPECT_EQ(t.x, n.x) << c.name;
    EXPECT_EQ(t.y, n.y) << c.name;
    EXPECT_EQ(t.z, n.z) << c.name;
    EXPECT_EQ(t.position.has_value(), n.position.has_value()) << c.name;
    if (t.position && n.position) {
      EXPECT_TRUE(*t.position == *n.position) << c.name;
    }
    EXPECT_EQ(t.alpha, n.alpha) << c.name;
    EXPECT_EQ(t.time, n.time) << c.name;
    EXPECT_EQ(t.delay, n.delay) << c.name;
    EXPECT_EQ(t.ease, n.ease) << c.name;
    EXPECT_EQ(t.loop, n.loop) << c.name;
  }
}

}  // namespace
}  // namespace kiptest
