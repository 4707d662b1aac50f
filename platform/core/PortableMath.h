#pragma once
// The game's own sine, cosine, arc tangents and exponentials: the same bits on every build.
//
// A score is proved by replaying its game on the service, so a recording must play the same on
// the desktop (g++ or clang, optimised or not), in the browser (WebAssembly, musl's libm) and on
// the server. +, -, *, / and sqrt are exact in IEEE arithmetic everywhere; the C libraries'
// transcendental functions are not (glibc even picks another version of sinf on a CPU with
// FMA). These use nothing but the exact operations, in double, and round once to float.
//
// PortableMath.cpp also defines the C library's names (sinf, cosf, sincosf, atan2f, atanf,
// expf, exp2f) on top of these, so that Box2D, which calls them inside its own library, takes
// the same path: on the desktop the program's definitions come before libm's, in the web build
// ours are linked instead of musl's.
namespace kip {

float portableSin(float x);
float portableCos(float x);
float portableAtan(float x);
float portableAtan2(float y, float x);
float portableExp(float x);
float portableExp2(float x);

// The double versions the float ones round from.
double portableSin(double x);
double portableCos(double x);
double portableAtan(double x);
double portableAtan2(double y, double x);
double portableExp(double x);

}  // namespace kip
