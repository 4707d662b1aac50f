// Portable transcendental functions (PortableMath.h). Nothing here may include <cmath> or
// <math.h>: this file defines the C library's own names for Box2D, and their declarations there
// differ between C libraries. Every step is an exact IEEE operation or a rounding of one.
#include "platform/core/PortableMath.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace kip {

namespace {

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;
constexpr double kQuarterPi = 7.85398163397448278999e-01;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 in two parts: the first has 33 bits, so n * kPio2Hi is exact for the n that occur.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;
// ln 2 in two parts, the same way.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kLn2 = 6.93147180559945286227e-01;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

bool isNan(double x) { return x != x; }
bool isInf(double x) { return x == std::numeric_limits<double>::infinity() || x == -std::numeric_limits<double>::infinity(); }
bool signBit(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits >> 63) != 0;
}

// Rounds to the nearest whole number (ties to even), for |x| < 2^51: the addition rounds in the
// default mode, which every build keeps.
double roundToWhole(double x) {
  constexpr double shift = 6755399441055744.0;  // 1.5 * 2^52
  volatile double t = x + shift;                // no compiler may fold the pair away
  return t - shift;
}

// 2^k as a double, for -1022 <= k <= 1023.
double powerOfTwo(int k) {
  const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// x * 2^k, exact unless the result is subnormal (then rounded once, as a multiplication is).
double scale(double x, int k) {
  if (k > 1023) {
    x *= powerOfTwo(1023);
    k -= 1023;
    if (k > 1023) k = 1023;
  } else if (k < -1022) {
    x *= powerOfTwo(-1022);
    k += 1022;
    if (k < -1022) k = -1022;
  }
  return x * powerOfTwo(k);
}

// sin and cos on [-pi/4, pi/4] (the classic minimax coefficients).
double kernelSin(double r) {
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  const double z = r * r;
  const double p = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  return r + z * r * (S1 + z * p);
}

double kernelCos(double r) {
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  const double z = r * r;
  const double p = z * z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  const double h = 0.5 * z;
  const double w = 1.0 - h;
  return w + (((1.0 - w) - h) + p);
}

// x = n * pi/2 + r with |r| <= pi/4 (about): returns r and the quadrant n mod 4.
double reduce(double x, int& quadrant) {
  if (x > -kQuarterPi && x < kQuarterPi) {
    quadrant = 0;
    return x;
  }
  const double n = roundToWhole(x * kTwoOverPi);
  // Past 2^28 turns the split of pi/2 no longer multiplies exactly; the game's angles never get
  // there, and what comes out is still the same on every build.
  const double r = (x - n * kPio2Hi) - n * kPio2Lo;
  const double m = n - 4.0 * roundToWhole(n * 0.25);  // n mod 4 in -2..2
  quadrant = (static_cast<int>(m) + 4) & 3;
  return r;
}

}  // namespace

double portableSin(double x) {
  if (isNan(x) || isInf(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return x;  // keeps the sign of a zero
  if (x > 1e15 || x < -1e15) return 0.0;  // no meaningful phase left at this size
  int q = 0;
  const double r = reduce(x, q);
  switch (q) {
    case 0: return kernelSin(r);
    case 1: return kernelCos(r);
    case 2: return -kernelSin(r);
    default: return -kernelCos(r);
  }
}

double portableCos(double x) {
  if (isNan(x) || isInf(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x > 1e15 || x < -1e15) return 1.0;
  int q = 0;
  const double r = reduce(x, q);
  switch (q) {
    case 0: return kernelCos(r);
    case 1: return -kernelSin(r);
    case 2: return -kernelCos(r);
    default: return kernelSin(r);
  }
}

double portableAtan(double x) {
  if (isNan(x)) return x;
  if (x == 0) return x;  // keeps the sign of a zero
  const bool negative = x < 0;
  double a = negative ? -x : x;
  if (isInf(a)) return negative ? -kHalfPi : kHalfPi;
  const bool inverted = a > 1.0;
  if (inverted) a = 1.0 / a;
  // Two halvings of the angle, atan(a) = 2 atan(a / (1 + sqrt(1 + a^2))), bring a under
  // tan(pi/16) < 0.2, where twelve terms of the series are good to double precision.
  for (int i = 0; i < 2; ++i) a = a / (1.0 + __builtin_sqrt(1.0 + a * a));
  const double z = a * a;
  double sum = 0.0;
  for (int k = 23; k >= 1; k -= 2) sum = 1.0 / k - z * sum;
  double result = 4.0 * a * sum;
  if (inverted) result = kHalfPi - result;
  return negative ? -result : result;
}

double portableAtan2(double y, double x) {
  if (isNan(x) || isNan(y)) return std::numeric_limits<double>::quiet_NaN();
  const bool yNegative = signBit(y);
  if (y == 0) {
    if (signBit(x)) return yNegative ? -kPi : kPi;
    return y;
  }
  if (x == 0) return yNegative ? -kHalfPi : kHalfPi;
  if (isInf(x) && isInf(y)) {
    const double q = x > 0 ? kQuarterPi : 3.0 * kQuarterPi;
    return yNegative ? -q : q;
  }
  if (isInf(x)) {
    if (x > 0) return yNegative ? -0.0 : 0.0;
    return yNegative ? -kPi : kPi;
  }
  const double base = portableAtan(y / x);
  if (x > 0) return base;
  return yNegative ? base - kPi : base + kPi;
}

double portableExp(double x) {
  if (isNan(x)) return x;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019412) return 0.0;
  const double k = roundToWhole(x * kInvLn2);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= ln2 / 2
  // exp(r) by its series: at |r| <= 0.35, the term r^15/15! is below double precision.
  double sum = 1.0;
  for (int n = 14; n >= 1; --n) sum = 1.0 + sum * r / n;
  return scale(sum, static_cast<int>(k));
}

float portableSin(float x) { return static_cast<float>(portableSin(static_cast<double>(x))); }
float portableCos(float x) { return static_cast<float>(portableCos(static_cast<double>(x))); }
float portableAtan(float x) { return static_cast<float>(portableAtan(static_cast<double>(x))); }
float portableAtan2(float y, float x) {
  return static_cast<float>(portableAtan2(static_cast<double>(y), static_cast<double>(x)));
}
float portableExp(float x) { return static_cast<float>(portableExp(static_cast<double>(x))); }

float portableExp2(float x) {
  const double d = x;
  if (isNan(d)) return x;
  if (d > 200.0) return std::numeric_limits<float>::infinity();
  if (d < -200.0) return 0.0f;
  // A whole power of two comes out exact: 2^k * e^(0 * ln 2).
  const double k = roundToWhole(d);
  const double r = d - k;
  return static_cast<float>(scale(portableExp(r * kLn2), static_cast<int>(k)));
}

}  // namespace kip

// The C library's names, for Box2D (see the header).
extern "C" {
float sinf(float x) { return kip::portableSin(x); }
float cosf(float x) { return kip::portableCos(x); }
void sincosf(float x, float* s, float* c) {
  *s = kip::portableSin(x);
  *c = kip::portableCos(x);
}
float atanf(float x) { return kip::portableAtan(x); }
float atan2f(float y, float x) { return kip::portableAtan2(y, x); }
float expf(float x) { return kip::portableExp(x); }
float exp2f(float x) { return kip::portableExp2(x); }
}
