/*
 * The tween is given no delay of its own; start schedules scalePingPong by name, and the pulse
 * begins when that call runs.
 */
#include "game/effects/PingPongScale.h"

#include "game/effects/EffectTweens.h"
#include "platform/engine/Engine.h"

void PingPongScale::describe(kip::Describe& d) {
  d.setting("xScale", xScale).setting("yScale", yScale).setting("speed", speed).setting("delay", delay);
  // start asks for scalePingPong by this same string, so the two must stay equal.
  d.operation("scalePingPong", &PingPongScale::scalePingPong).operation("startScaling", &PingPongScale::startScaling);
}

void PingPongScale::start() { invoke("scalePingPong", delay); }

void PingPongScale::scalePingPong() { startScaling(); }

void PingPongScale::startScaling() {
  engine().tween(object(), kip::TweenKind::ScaleBy,
                 {{"x", xScale}, {"y", yScale}, {"time", speed}, {"easetype", effects::kLinear},
                  {"looptype", effects::kPingPong}});
}
