#include "game/autoplay/Autoplay.h"

#include <algorithm>
#include <cmath>

#include "platform/core/PortableMath.h"
#include <limits>
#include <string>

#include "platform/engine/Engine.h"

namespace game {

namespace {

using kip::Vec2;

// What a seasoned player has learnt of Kip's flight, in world units and seconds: how fast a drag
// of one pixel sends Kip off a ledge (half that in the air, sideways only), how hard Kip falls
// rising and falling, how the air slows Kip, and the top speed. The autoplay plans with these and
// corrects what they miss by looking again every frame.
constexpr float kSpeedPerPixel = 0.02f / (18000.0f * 6e-5f);
constexpr float kAirSpeedPerPixel = kSpeedPerPixel * 0.5f;
constexpr float kGravity = -8.5f;
constexpr float kRiseScale = 0.3f;
constexpr float kFallScale = 0.6f;
constexpr float kDrag = 0.3f;
constexpr float kTopSpeed = 6.0f;
constexpr float kSlideRub = 2.6f;  // how fast a slide along a surface slows, per second
constexpr float kStep = 0.02f;
constexpr float kKipRadius = 0.3f;
// How near an enemy's middle may come before it is a hit, with room to spare.
constexpr float kEnemyReach = 0.8f;
// A plan that costs this much passes near an enemy somewhere on its way (or ends where one is
// heading); how far an enemy must stay, as it moves on, for Kip to wait where it stands.
constexpr float kCrowdedCost = 30.0f;
constexpr std::size_t kCrowdedEnemies = 5;
constexpr float kWaitClearance = 1.2f;
// Drags start about the screen's middle, well away from the pause button in its corner.
constexpr Vec2 kDragCentre{960, 500};
// How long a planned flight is followed ahead.
constexpr float kHorizon = 2.6f;
// Velocities are read over this much game time: five physics steps.
constexpr double kVelocityWindow = 0.1;

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// How the things of the screen look, by tag: a ledge is drawn as a bar 1 x 0.3 before its
// scale, a border fills its scaled square, a coin wall is a small upright block.
std::optional<Vec2> blockSize(const std::string& tag) {
  if (tag == "Platform") return Vec2{1.0f, 0.3f};
  if (tag == "BorderBtm" || tag == "BorderTp" || tag == "BorderLft" || tag == "BorderRgt") return Vec2{1.0f, 1.0f};
  if (tag == "BnsWall") return Vec2{0.24f, 0.48f};
  return std::nullopt;
}

}  // namespace

Autoplay::Autoplay(std::uint64_t seed, float skill) : rng_(seed ^ 0x6b69702d6175746fULL) {
  // The seasoned player has no novice in it at all: not one draw more, so its play stays as it was.
  if (skill < Novice::kMost) novice_.emplace(seed, skill);
}

void Autoplay::start() { running_ = true; }

void Autoplay::stop() { running_ = false; }

void Autoplay::look(kip::Engine& engine) {
  const double now = engine.time();
  std::map<std::uint64_t, std::vector<Sighting>> seenTracks;
  kip_.reset();
  litBomb_.reset();
  enemies_.clear();
  bombs_.clear();
  faces_.clear();
  balls_.clear();
  coins_.clear();
  blocks_.clear();
  for (kip::Object* o : engine.objects()) {
    if (!o->activeInHierarchy() || o->destroyRequested()) continue;
    const std::string& tag = o->tag();
    const kip::Vec3 p3 = o->position();
    const Vec2 p{p3.x, p3.y};
    if (auto size = blockSize(tag)) {
      const kip::Vec3 s = o->lossyScale();
      blocks_.push_back({p, {std::abs(size->x * s.x) * 0.5f, std::abs(size->y * s.y) * 0.5f}});
      continue;
    }
    Seen seen{p, {0, 0}};
    seen.id = o->id();
    // A velocity is what moved over the last tenth of a second or so. Things move in physics
    // steps, which do not fall on every frame, so a single frame's change says little.
    std::vector<Sighting> track;
    if (auto last = tracks_.find(o->id()); last != tracks_.end()) track = last->second;
    if (track.empty() || now > track.back().time) track.push_back({now, p});
    while (track.size() > 2 && now - track[1].time >= kVelocityWindow) track.erase(track.begin());
    if (const double span = now - track.front().time; span > 0)
      seen.vel = (p - track.front().pos) * static_cast<float>(1.0 / span);
    if (tag == "Player") {
      airborne_ = std::abs(p.y - track.front().pos.y) > 0.004f;
      // What was read is the velocity of half a window ago; in the air, gravity has added to it.
      if (airborne_) seen.vel.y += kGravity * (seen.vel.y < 0 ? kFallScale : kRiseScale) * static_cast<float>(kVelocityWindow * 0.5);
      kip_ = seen;
    } else if (tag == "Enmy") {
      seen.reach = {kEnemyReach, kEnemyReach};
      enemies_.push_back(seen);
    } else if (tag == "CurrentFreBmb") {
      litBomb_ = seen;
    } else if (tag == "Bomb") {
      bombs_.push_back(seen);
    } else if (tag == "PwrFce") {
      seen.reach = {0.6f, 0.68f};
      faces_.push_back(seen);
    } else if (tag == "Power") {
      seen.reach = {0.5f, 0.5f};
      balls_.push_back(seen);
    } else if (tag == "Bns") {
      seen.reach = {0.48f, 0.48f};
      coins_.push_back(seen);
    } else {
      continue;
    }
    seenTracks[o->id()] = std::move(track);
  }
  tracks_ = std::move(seenTracks);
  lastTime_ = now;
}

std::optional<Autoplay::Seen> Autoplay::bombTarget() const {
  if (!kip_) return std::nullopt;
  if (litBomb_) return litBomb_;
  // None lit (the light has not come on yet, or a stage lights none): the nearest bomb.
  std::optional<Seen> best;
  float bestD = std::numeric_limits<float>::max();
  for (const Seen& s : bombs_)
    if (const float d = length(s.pos - kip_->pos); d < bestD) {
      bestD = d;
      best = s;
    }
  return best;
}

std::vector<Vec2> Autoplay::flightPath(kip::Engine& engine, Vec2 from, Vec2 velocity, float seconds) {
  look(engine);
  std::vector<Vec2> path;
  fly(from, velocity, std::nullopt, nullptr, &path);
  const auto steps = static_cast<std::size_t>(std::max(0.0f, seconds) / kStep);
  if (path.size() > steps) path.resize(steps);
  return path;
}

Autoplay::Flight Autoplay::fly(Vec2 p, Vec2 v, const std::optional<Seen>& target, const std::vector<Seen>* enemies,
                               std::vector<Vec2>* path) const {
  Flight f;
  bool falling = v.y < -0.002f;
  float peak = p.y;  // the highest Kip has been since it last slid along a surface
  const float damp = 1.0f / (1.0f + kStep * kDrag);
  float t = 0;
  for (; t < kHorizon; t += kStep) {
    v.y += kGravity * (falling ? kFallScale : kRiseScale) * kStep;
    v = v * damp;
    if (const float s = length(v); s > kTopSpeed) v = v * (kTopSpeed / s);
    Vec2 next = p + v * kStep;
    bool landed = false, sliding = false;
    for (const Block& b : blocks_) {
      const Vec2 reach{b.half.x + kKipRadius, b.half.y + kKipRadius};
      // (Touching counts: a body resting on a surface hovers a hair over it or sinks a hair in.)
      if (std::abs(next.x - b.centre.x) >= reach.x || std::abs(next.y - b.centre.y) >= reach.y + 0.005f) continue;
      if (p.y >= b.centre.y + reach.y - 0.02f && v.y <= 0) {
        next.y = b.centre.y + reach.y;
        // Coming down onto a surface stops Kip dead; a push along it slides Kip until the
        // rub of the surface wins.
        if (peak - next.y > 0.03f) {
          landed = true;
        } else {
          v.y = 0;
          sliding = true;
        }
      } else if (p.y <= b.centre.y - reach.y + 1e-3f) {
        next.y = p.y;
        v.y = 0;
        falling = false;
        ++f.bumps;
      } else {
        next.x = p.x;
        v.x = 0;
        ++f.bumps;
      }
    }
    p = next;
    if (path) path->push_back(p);
    peak = std::max(peak, p.y);
    if (sliding) {
      peak = p.y;
      const float rub = kSlideRub * kStep;
      v.x = std::abs(v.x) <= rub ? 0.0f : v.x - std::copysign(rub, v.x);
      landed = v.x == 0.0f;
    } else if (v.y < -0.002f) {
      falling = true;
    }
    if (enemies)
      for (const Seen& e : *enemies) {
        const float d = length(p - (e.pos + e.vel * std::min(t, 1.0f)));
        if (d < e.reach.x) f.danger += t < 1.2f ? 200.0f : 40.0f;
        else if (d < e.reach.x + 0.8f) f.danger += (e.reach.x + 0.8f - d) * 2.0f;
      }
    if (target) {
      const Vec2 off = p - (target->pos + target->vel * std::min(t, 1.5f));
      if (std::abs(off.x) < target->reach.x && std::abs(off.y) < target->reach.y) {
        f.hit = true;
        break;
      }
    }
    if (landed) {
      f.landed = true;
      break;
    }
  }
  f.time = t;
  f.end = p;
  // Not where an enemy is heading, either.
  if (enemies && !f.hit)
    for (const Seen& e : *enemies)
      if (length(p - (e.pos + e.vel * std::min(t + 0.4f, 1.5f))) < 1.4f) f.danger += 30.0f;
  return f;
}

// Seconds to the target, counting the flights still needed after this one. A long flight, or
// one that scrapes a ledge on its way, goes less surely where it was meant to: it costs more.
float Autoplay::flightCost(const Flight& f, Vec2 from) const {
  const float doubt = 0.25f * f.time * f.time + (f.bumps ? 1.5f : 0.0f);
  if (f.hit) return f.time + doubt + f.danger;
  if (!f.landed) return 40.0f + f.danger;
  // A nudge that ends where it began wins nothing.
  if (length(f.end - from) < 0.5f) return 30.0f + f.danger;
  return f.time + doubt + 0.3f + restValue(f.end) + f.danger;
}

bool Autoplay::onSurface(Vec2 at) const {
  for (const Block& b : blocks_)
    // Kip can rest on a ledge's very corner, a little lower than on its top.
    if (const float above = at.y - (b.centre.y + b.half.y + kKipRadius);
        std::abs(at.x - b.centre.x) < b.half.x + kKipRadius && above < 0.03f && above > -0.12f)
      return true;
  return false;
}

float Autoplay::restValue(Vec2 at) const {
  // A place Kip has already set off from, for this same target, has proved worse than it
  // looked: each visit makes it dearer, so that Kip tries something else instead of pacing.
  float weariness = 0;
  for (const Vec2& v : visits_)
    if (length(v - at) < 0.7f) weariness += 1.0f;
  float best = 60.0f;
  float nearest = 0.45f;
  for (std::size_t i = 0; i < spots_.size(); ++i) {
    const float d = std::abs(spots_[i].x - at.x) + 4.0f * std::abs(spots_[i].y - at.y);
    if (d < nearest) {
      nearest = d;
      best = spotValue_[i];
    }
  }
  return best + weariness;
}

namespace {
// The launches tried from a resting spot: a fan of directions over the top, a few strengths.
constexpr int kFanFrom = -4, kFanTo = 76;  // steps of 2.5 degrees, from a little below level
constexpr float kFanStep = 3.14159265f / 72.0f;
constexpr float kSpeeds[] = {0.8f, 1.5f, 2.2f, 3.0f, 3.8f, 4.6f, 5.3f, 5.9f};
}  // namespace

void Autoplay::mapRoutes(const Seen& target) {
  spots_.clear();
  for (const Block& b : blocks_) {
    const float y = b.centre.y + b.half.y + kKipRadius;
    if (y > 5.4f) continue;  // above the screen
    for (float x = b.centre.x - b.half.x + 0.15f; x <= b.centre.x + b.half.x - 0.15f; x += 0.4f) {
      if (std::abs(x) > 9.7f) continue;
      bool free = true;
      for (const Block& o : blocks_)
        free = free && !(std::abs(x - o.centre.x) < o.half.x + kKipRadius && std::abs(y - o.centre.y) < o.half.y + kKipRadius - 1e-3f);
      if (free) spots_.push_back({x, y});
    }
  }
  // From each spot, where each launch of a coarse fan ends: at the target, or at another spot.
  // Where the enemies will be by then nobody knows: they are taken as they stand.
  std::vector<Seen> standing = enemies_;
  for (Seen& e : standing) e.vel = {0, 0};
  const Seen still{target.pos, {0, 0}, target.reach};
  struct Edge {
    std::size_t to;
    float time;
  };
  std::vector<float> direct(spots_.size(), 60.0f);
  std::vector<std::vector<Edge>> edges(spots_.size());
  for (std::size_t i = 0; i < spots_.size(); ++i) {
    for (int a = kFanFrom; a <= kFanTo; a += 2) {
      const float angle = static_cast<float>(a) * kFanStep;
      for (float speed : kSpeeds) {
        // The enemies as they stand now: a route through one is no route.
        const Flight f = fly(spots_[i], Vec2{kip::portableCos(angle), kip::portableSin(angle)} * speed, still, &standing);
        if (f.danger >= 100.0f) continue;
        const float doubt = 0.25f * f.time * f.time + (f.bumps ? 1.5f : 0.0f);
        if (f.hit) {
          direct[i] = std::min(direct[i], f.time + doubt);
        } else if (f.landed) {
          float nearest = 0.45f;
          std::size_t to = spots_.size();
          for (std::size_t j = 0; j < spots_.size(); ++j)
            if (const float d = std::abs(spots_[j].x - f.end.x) + 4.0f * std::abs(spots_[j].y - f.end.y); d < nearest) {
              nearest = d;
              to = j;
            }
          if (to < spots_.size() && to != i) edges[i].push_back({to, f.time + doubt + 0.3f});
        }
      }
    }
  }
  spotValue_ = direct;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < spots_.size(); ++i)
      for (const Edge& e : edges[i])
        if (const float v = e.time + spotValue_[e.to]; v < spotValue_[i] - 1e-4f) {
          spotValue_[i] = v;
          changed = true;
        }
  }
}

Autoplay::Plan Autoplay::planLaunch(const Seen& target, bool routes, float turn, float give) {
  // The enemies move: the routes are drawn again for every launch.
  if (routes) mapRoutes(target);
  Plan best{{0, 0}, std::numeric_limits<float>::max()};
  for (int a = kFanFrom; a <= kFanTo; ++a) {
    const float angle = static_cast<float>(a) * kFanStep + turn;
    const Vec2 dir{kip::portableCos(angle), kip::portableSin(angle)};
    for (float speed : kSpeeds) {
      const Flight f = fly(kip_->pos, kip_->vel + dir * (speed * give), target, &enemies_);
      // Without routes only a flight that gets there counts.
      const float cost = routes ? flightCost(f, kip_->pos) : f.hit ? flightCost(f, kip_->pos) : best.cost;
      if (cost < best.cost) best = Plan{dir * (speed * give / kSpeedPerPixel), cost, target.id};
    }
  }
  return best;
}

std::optional<Autoplay::Plan> Autoplay::choose() {
  std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
  const float turn = jitter(rng_) * 0.03f;  // a hand never drags quite the same line twice
  const float give = 1.0f + jitter(rng_) * 0.03f;
  std::optional<Plan> best;
  if (auto bomb = bombTarget()) best = planLaunch(*bomb, true, turn, give);
  // The faces, the ball and the coin are worth a detour of a few seconds, when Kip can get there
  // in one flight: the faces most (and only while the power lasts), then the ball that makes them.
  const std::pair<const std::vector<Seen>*, float> extras[] = {{&faces_, 4.0f}, {&balls_, 2.5f}, {&coins_, 1.0f}};
  for (const auto& [things, worth] : extras)
    for (const Seen& s : *things) {
      Plan p = planLaunch(s, false, turn, give);
      p.cost -= worth;
      if (!best || p.cost < best->cost) best = p;
    }
  if (best && best->cost > 1e6f) return std::nullopt;
  // When the screen is crowded, every launch from here runs close by an enemy, and none is
  // coming for the spot Kip stands on, it is better to wait a moment for the enemies to move
  // on: on the crowded last stages a launch through them cost lives and, more often, whole
  // minutes of pacing. With few enemies about, waiting only wastes the time a detour would.
  if (best && enemies_.size() >= kCrowdedEnemies && best->cost >= kCrowdedCost && !threatened(1.0f)) return std::nullopt;
  return best;
}

bool Autoplay::threatened(float within) const {
  for (const Seen& e : enemies_)
    for (float t = 0; t <= within; t += 0.1f)
      if (length(kip_->pos - (e.pos + e.vel * t)) < kWaitClearance) return true;
  return false;
}

std::optional<Vec2> Autoplay::planNudge(const std::optional<Seen>& target) {
  if (!target) return std::nullopt;
  const Flight now = fly(kip_->pos, kip_->vel, target, &enemies_);
  if (now.hit && now.danger < 100.0f) return std::nullopt;
  // Only a push that saves a good while is worth a drag.
  float bestCost = flightCost(now, kip_->pos) - 0.4f;
  std::optional<Vec2> best;
  for (float dv : {-4.5f, -3.5f, -2.5f, -1.5f, -0.75f, 0.75f, 1.5f, 2.5f, 3.5f, 4.5f}) {
    // An airborne drag only pushes sideways, tilted a little by Kip's height (the flight step
    // puts Kip's world height in the direction's upright part).
    const float px = dv / kAirSpeedPerPixel;
    Vec2 dir{px, kip_->pos.y};
    dir = dir * (1.0f / length(dir));
    const float cost = flightCost(fly(kip_->pos, kip_->vel + dir * (std::abs(px) * kAirSpeedPerPixel), target, &enemies_), kip_->pos);
    if (cost < bestCost) {
      bestCost = cost;
      best = Vec2{px, 0};
    }
  }
  return best;
}

void Autoplay::begin(kip::Engine& engine, Vec2 swipe) {
  pressAt_ = kDragCentre - swipe * 0.5f;
  releaseAt_ = kDragCentre + swipe * 0.5f;
  engine.input().movePointer(pressAt_);
  engine.input().pressPrimary(pressAt_);
  gesture_ = Gesture::Pressed;
}

std::optional<Autoplay::Plan> Autoplay::decideAsNovice(double now) {
  if (decided_) {
    if (now < actAt_) return std::nullopt;
    std::optional<Plan> go = decided_;
    decided_.reset();
    restingSince_.reset();
    return go;
  }
  if (!restingSince_) {
    restingSince_ = now;
    lookUntil_ = now + novice_->hesitation();
  }
  // An enemy on its way cuts the looking short, though not the time it takes to react.
  if (now < lookUntil_ && !threatened(1.0f)) return std::nullopt;
  decided_ = choose();
  actAt_ = now + novice_->reactionDelay();
  return std::nullopt;
}

void Autoplay::feed(kip::Engine& engine) {
  kip::Input& in = engine.input();
  // A drag under way is finished over the next frames, as a hand would: halfway, then let go.
  if (gesture_ == Gesture::Pressed) {
    in.movePointer(pressAt_ + (releaseAt_ - pressAt_) * 0.5f);
    gesture_ = Gesture::Dragged;
    return;
  }
  if (gesture_ == Gesture::Dragged) {
    in.movePointer(releaseAt_);
    in.releasePrimary(releaseAt_);
    gesture_ = Gesture::None;
    return;
  }
  if (!running_) return;

  const double before = lastTime_;
  look(engine);
  if (!kip_ || engine.time() <= before) return;
  // On a ledge or the floor Kip can be sent any way; in the air only pushed sideways. A drag
  // shows only from the next physics step on, so a launch is given time to show.
  // A slide is let run to its end, as planned, unless it runs into trouble.
  const bool grounded = !airborne_ && onSurface(kip_->pos);
  const bool settled = length(kip_->vel) < 0.05f || fly(kip_->pos, kip_->vel, std::nullopt, &enemies_).danger >= 100.0f;
  if (grounded && settled && engine.time() - lastLaunch_ >= 0.3) {
    const std::optional<Plan> plan = novice_ ? decideAsNovice(engine.time()) : choose();
    if (!plan) return;
    if (plan->target != intent_) visits_.clear();
    visits_.push_back(kip_->pos);
    intent_ = plan->target;
    begin(engine, novice_ ? novice_->aim(plan->swipe) : plan->swipe);
    if (novice_) {
      steering_ = novice_->steersThisFlight();
      steerCalm_ = novice_->correctionCalm();
    }
    ++launches_;
    lastLaunch_ = engine.time();
    return;
  }
  // Kip moved before the newcomer's hand did: what was decided no longer fits.
  if (novice_) {
    decided_.reset();
    restingSince_.reset();
  }
  std::optional<Seen> target;
  for (const auto* things : {&faces_, &balls_, &coins_})
    for (const Seen& s : *things)
      if (s.id == intent_) target = s;
  if (!target) target = bombTarget();
  // Sliding along a surface is no time for a sideways push: there it would go at full strength.
  // Velocities are read over a tenth of a second: only once a whole tenth lies behind the last
  // drag do they say where Kip goes now.
  const double calm = std::min(engine.time() - lastLaunch_, engine.time() - lastNudge_);
  if (airborne_ && !onSurface(kip_->pos) && calm >= steerCalm_ && steering_) {
    if (auto nudge = planNudge(target)) {
      begin(engine, novice_ ? Vec2{novice_->push(nudge->x), 0} : *nudge);
      if (novice_) steerCalm_ = novice_->correctionCalm();
      ++nudges_;
      lastNudge_ = engine.time();
    }
  }
}

}  // namespace game
