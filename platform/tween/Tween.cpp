// Tweens on game time (see Tween.h).
#include "platform/tween/Tween.h"

#include <algorithm>
#include <cmath>

#include "platform/random/Random.h"

namespace kip {


TweenRequest TweenRequest::from(TweenKind kind, const TweenArgs& args) {
  TweenRequest r;
  r.kind = kind;
  for (const auto& [name, value] : args) {
    if (name == "position" && value.isVector) r.position = value.vector;
    else if (name == "x") r.x = value.number;
    else if (name == "y") r.y = value.number;
    else if (name == "z") r.z = value.number;
    else if (name == "a") r.alpha = value.number;
    else if (name == "time") r.time = std::max(0.0f, value.number);
    else if (name == "delay") r.delay = std::max(0.0f, value.number);
    else if (name == "easetype") {
      if (auto e = easeFromNumber(static_cast<int>(std::lround(value.number)))) r.ease = *e;
    } else if (name == "looptype") {
      const int l = static_cast<int>(std::lround(value.number));
      if (l >= 0 && l <= 2) r.loop = static_cast<LoopType>(l);
    }
  }
  return r;
}

void TweenSystem::start(const std::shared_ptr<TweenTarget>& target, const TweenRequest& request, double now) {
  // A new tween of the same kind and form ends the running one where it stands. One with a delay
  // starts when the delay is over (see begin), so that tweens chain: in now, out after 3 s.
  if (request.delay <= 0) endSameKind(*target, request.kind, nullptr);
  Running t;
  t.object = target;
  t.request = request;
  t.startTime = now;
  tweens_.push_back(std::move(t));
}

bool TweenSystem::running(const TweenTarget& target, TweenKind kind) const {
  for (const auto& t : tweens_)
    if (!t.done && t.object.lock().get() == &target && t.request.kind == kind) return true;
  return false;
}

void TweenSystem::endSameKind(const TweenTarget& object, TweenKind kind, const Running* keep) {
  for (auto& t : tweens_)
    if (&t != keep && !t.done && t.request.kind == kind && (t.begun || !keep) && t.object.lock().get() == &object)
      t.done = true;
}

void TweenSystem::begin(Running& t, TweenTarget& o) {
  const TweenRequest& r = t.request;
  if (r.delay > 0) endSameKind(o, r.kind, &t);
  auto pick = [&](Vec3 base, bool absolute) {
    Vec3 v = absolute ? base : Vec3{};
    if (r.position) v = *r.position;
    if (r.x) v.x = *r.x;
    if (r.y) v.y = *r.y;
    if (r.z) v.z = *r.z;
    return v;
  };
  switch (r.kind) {
    case TweenKind::MoveTo:
      t.from = o.position();
      t.to = pick(t.from, true);
      break;
    case TweenKind::MoveBy:
    case TweenKind::ShakePosition:
      t.from = {};
      t.to = pick({}, false);
      break;
    case TweenKind::RotateTo:
      t.from = o.rotation();
      t.to = pick(t.from, true);
      break;
    case TweenKind::RotateBy:
      t.from = {};
      t.to = pick({}, false) * 360.0f;  // full turns
      break;
    case TweenKind::ScaleTo:
      t.from = o.localScale();
      t.to = pick(t.from, true);
      break;
    case TweenKind::ScaleBy: {
      t.from = o.localScale();
      const Vec3 f = pick({1, 1, 1}, true);  // axes not named keep a factor of 1
      t.to = {t.from.x * f.x, t.from.y * f.y, t.from.z * f.z};
      break;
    }
    case TweenKind::FadeTo: {
      const Color c = o.color().value_or(Color{});
      t.from = {c.a, 0, 0};
      t.to = {r.alpha.value_or(0.0f), 0, 0};
      break;
    }
  }
  t.applied = {};
  t.begun = true;
}

namespace {
// Writes the axes a request names (all of them for a full "position") from `v` into `base`;
// axes not named keep whatever else moves them.
Vec3 namedAxes(Vec3 base, Vec3 v, const TweenRequest& r, bool all) {
  if (all || r.position || r.x) base.x = v.x;
  if (all || r.position || r.y) base.y = v.y;
  if (all || r.position || r.z) base.z = v.z;
  return base;
}
}  // namespace

void TweenSystem::apply(Running& t, TweenTarget& o, float eased, float rawProgress, Random& random) {
  auto lerp = [&](Vec3 a, Vec3 b) {
    if (t.request.ease == Ease::Punch)
      return a + Vec3{easeValue(Ease::Punch, 0, b.x - a.x, rawProgress), easeValue(Ease::Punch, 0, b.y - a.y, rawProgress),
                      easeValue(Ease::Punch, 0, b.z - a.z, rawProgress)};
    return a + (b - a) * eased;
  };
  switch (t.request.kind) {
    case TweenKind::MoveTo: {
      o.setPosition(namedAxes(o.position(), lerp(t.from, t.to), t.request, false));
      break;
    }
    case TweenKind::MoveBy: {
      // Offsets along the object's own axes, added step by step so that other motion composes.
      const Vec3 now = lerp({}, t.to);
      const Vec3 step = o.transformDirection(now - t.applied);
      t.applied = now;
      o.setPosition(o.position() + step);
      break;
    }
    case TweenKind::RotateTo: {
      o.setRotation(namedAxes(o.rotation(), lerp(t.from, t.to), t.request, false));
      break;
    }
    case TweenKind::RotateBy: {
      const Vec3 now = lerp({}, t.to);
      o.setLocalRotation(o.localRotation() + (now - t.applied));
      t.applied = now;
      break;
    }
    case TweenKind::ScaleTo:
    case TweenKind::ScaleBy: {
      // A scale-by has worked out every axis (factor 1 where none was named).
      const bool all = t.request.kind == TweenKind::ScaleBy;
      o.setLocalScale(namedAxes(o.localScale(), lerp(t.from, t.to), t.request, all));
      break;
    }
    case TweenKind::FadeTo: {
      if (auto c = o.color()) {
        c->a = t.from.x + (t.to.x - t.from.x) * eased;
        o.setColor(*c);
      }
      break;
    }
    case TweenKind::ShakePosition: {
      // World-space jitter that dies away and leaves the object where it started.
      const float left = 1.0f - rawProgress;
      Vec3 offset{};
      if (rawProgress < 1.0f) {
        offset = {t.to.x ? random.range(-t.to.x, t.to.x) * left : 0.0f, t.to.y ? random.range(-t.to.y, t.to.y) * left : 0.0f,
                  t.to.z ? random.range(-t.to.z, t.to.z) * left : 0.0f};
      }
      o.setPosition(o.position() - t.applied + offset);
      t.applied = offset;
      break;
    }
  }
}

void TweenSystem::advance(double now, Random& random) {
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    Running& t = tweens_[i];
    if (t.done) continue;
    // One still waiting for its delay is not looked at further (its object is asked for only
    // once it starts; if the object has gone by then, so has the tween).
    const double elapsed = now - t.startTime - t.request.delay;
    if (elapsed < -1e-9) continue;
    const std::shared_ptr<TweenTarget> o = t.object.lock();
    if (!o) {
      t.done = true;
      continue;
    }
    if (!t.begun) begin(t, *o);
    const double duration = t.request.time;
    double progress = 1;  // 0..1 along the current leg
    bool forward = true;
    bool finished = false;
    if (duration <= 0) {
      progress = 1;
      finished = true;
    } else {
      const double legs = elapsed / duration;
      switch (t.request.loop) {
        case LoopType::None:
          progress = std::min(1.0, legs);
          finished = legs >= 1.0 - 1e-9;
          if (finished) progress = 1;
          break;
        case LoopType::Loop:
          progress = legs - std::floor(legs);
          break;
        case LoopType::PingPong: {
          const double leg = std::floor(legs);
          progress = legs - leg;
          forward = static_cast<long long>(leg) % 2 == 0;
          break;
        }
      }
    }
    const float raw = static_cast<float>(forward ? progress : 1.0 - progress);
    const float eased = t.request.ease == Ease::Punch ? raw : easeValue(t.request.ease, 0.0f, 1.0f, raw);
    apply(t, *o, eased, raw, random);
    if (finished) t.done = true;
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const Running& t) { return t.done; }), tweens_.end());
}

}  // namespace kip
