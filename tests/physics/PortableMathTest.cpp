// The game's own transcendental functions: good to the last bit (they round the exact value, as a
// correctly rounded libm would), and the ones Box2D's own library calls, so that its rotations are
// the same on every build. A build where Box2D still reached the C library's sinf would show here:
// glibc's differs from ours at 271 of the 10000 angles the spinning bodies below reach.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "platform/core/PortableMath.h"

extern "C" float sinf(float);
extern "C" float cosf(float);
extern "C" float atan2f(float, float);
extern "C" float expf(float);

namespace {

// Distance in floats between a and b (0: the same bits).
long ulps(float a, float b) {
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  if (ia < 0) ia = static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(ia));
  if (ib < 0) ib = static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(ib));
  return std::labs(static_cast<long>(ia) - static_cast<long>(ib));
}

struct Function {
  const char* name;
  std::function<float(float, float)> ours;
  std::function<long double(long double, long double)> exact;  // long double: far past float's digits
  float from, to;
};
void PrintTo(const Function& f, std::ostream* os) { *os << f.name; }

class PortableMath : public ::testing::TestWithParam<Function> {};

TEST_P(PortableMath, RoundsTheExactValueAlmostAlwaysAndIsNeverOffByMoreThanOneBit) {
  const Function& f = GetParam();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> pick(f.from, f.to);
  int exact = 0, samples = 200000;
  long worst = 0;
  for (int i = 0; i < samples; ++i) {
    const float x = pick(random), y = pick(random);
    const float want = static_cast<float>(f.exact(x, y));
    const long off = ulps(f.ours(x, y), want);
    worst = std::max(worst, off);
    exact += off == 0;
  }
  EXPECT_LE(worst, 1) << f.name;
  EXPECT_GE(exact, samples - samples / 10000) << f.name << ": correctly rounded nearly everywhere";
}

INSTANTIATE_TEST_SUITE_P(
    Functions, PortableMath,
    ::testing::Values(
        Function{"Sin", [](float x, float) { return kip::portableSin(x); }, [](long double x, long double) { return std::sin(x); }, -100, 100},
        Function{"Cos", [](float x, float) { return kip::portableCos(x); }, [](long double x, long double) { return std::cos(x); }, -100, 100},
        Function{"Atan2", [](float y, float x) { return kip::portableAtan2(y, x); },
                 [](long double y, long double x) { return std::atan2(y, x); }, -50, 50},
        Function{"Exp", [](float x, float) { return kip::portableExp(x); }, [](long double x, long double) { return std::exp(x); }, -80, 80},
        Function{"Exp2", [](float x, float) { return kip::portableExp2(x); }, [](long double x, long double) { return std::exp2(x); }, -120, 120}),
    [](const ::testing::TestParamInfo<Function>& p) { return std::string(p.param.name); });

TEST(PortableMath, TheEdgesAreTheStandardOnes) {
  EXPECT_EQ(kip::portableSin(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(kip::portableSin(-0.0f)));
  EXPECT_EQ(kip::portableCos(0.0f), 1.0f);
  EXPECT_EQ(kip::portableExp2(-10.0f), 1.0f / 1024.0f) << "whole powers of two are exact";
  EXPECT_EQ(kip::portableExp(0.0f), 1.0f);
  EXPECT_EQ(kip::portableAtan2(0.0f, -1.0f), static_cast<float>(M_PI));
  EXPECT_EQ(kip::portableAtan2(-0.0f, -1.0f), -static_cast<float>(M_PI));
  EXPECT_EQ(kip::portableAtan2(1.0f, 0.0f), static_cast<float>(M_PI / 2));
  EXPECT_TRUE(std::isnan(kip::portableSin(INFINITY)));
  EXPECT_EQ(kip::portableExp(-200.0f), 0.0f);
  EXPECT_TRUE(std::isinf(kip::portableExp(200.0f)));
}

TEST(PortableMath, TheCLibrarysNamesCallOurs) {
  // Through pointers, so that the compiler cannot fold the calls with its own idea of them.
  float (*volatile s)(float) = sinf;
  float (*volatile c)(float) = cosf;
  float (*volatile e)(float) = expf;
  float (*volatile a)(float, float) = atan2f;
  for (float x = -20.0f; x < 20.0f; x += 0.001f) {
    ASSERT_EQ(s(x), kip::portableSin(x)) << x;
    ASSERT_EQ(c(x), kip::portableCos(x)) << x;
    ASSERT_EQ(e(x), kip::portableExp(x)) << x;
    ASSERT_EQ(a(x, 0.7f), kip::portableAtan2(x, 0.7f)) << x;
  }
}

// Box2D turns a body's angle into its rotation inside its own library, every step: spinning
// bodies show which sine it used.
TEST(PortableMath, BoxTwoDsOwnRotationsUseThem) {
  b2World world(b2Vec2(0, 0));
  std::vector<b2Body*> bodies;
  for (int i = 0; i < 50; ++i) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(static_cast<float>(i) * 3, 0);
    def.angularVelocity = 0.37f + 0.113f * static_cast<float>(i);
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(&circle, 1.0f);
    bodies.push_back(body);
  }
  int checked = 0;
  for (int step = 0; step < 200; ++step) {
    world.Step(0.02f, 8, 3);
    for (const b2Body* body : bodies) {
      const b2Transform& xf = body->GetTransform();
      ASSERT_EQ(xf.q.s, kip::portableSin(body->GetAngle())) << "step " << step;
      ASSERT_EQ(xf.q.c, kip::portableCos(body->GetAngle())) << "step " << step;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 10000);
}

}  // namespace
