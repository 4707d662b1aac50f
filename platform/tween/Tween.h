#pragma once
// Tweens: animations of one object (a TweenTarget), started by a typed request in code or by
// kind with named values where data and scripts speak ("x", "y", "z", "position", "a", "time",
// "delay", "easetype", "looptype"). They run on game time and die with their object or scene.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/tween/Ease.h"
#include "platform/tween/TweenTarget.h"

namespace kip {

class Random;

enum class TweenKind { MoveTo, MoveBy, RotateTo, RotateBy, ScaleTo, ScaleBy, FadeTo, ShakePosition };
enum class LoopType { None = 0, Loop = 1, PingPong = 2 };

// One named value: numbers (whole numbers are taken as reals) or a full position.
struct TweenValue {
  TweenValue(int v) : number(static_cast<float>(v)) {}
  TweenValue(float v) : number(v) {}
  TweenValue(double v) : number(static_cast<float>(v)) {}
  TweenValue(Vec3 v) : vector(v), isVector(true) {}
  float number = 0;
  Vec3 vector;
  bool isVector = false;
};

using TweenArgs = std::vector<std::pair<std::string, TweenValue>>;

// What a tween does, with the defaults of an absent value: 1 s, no delay, easeOutExpo, no loop.
// In code: TweenRequest::make(TweenKind::MoveBy).withY(-0.5f).over(1.0f).eased(Ease::Linear).
struct TweenRequest {
  TweenKind kind = TweenKind::MoveTo;
  std::optional<float> x, y, z;
  std::optional<Vec3> position;
  std::optional<float> alpha;
  float time = 1.0f;
  float delay = 0.0f;
  Ease ease = Ease::OutExpo;
  LoopType loop = LoopType::None;

  static TweenRequest from(TweenKind kind, const TweenArgs& args);

  static TweenRequest make(TweenKind kind) {
    TweenRequest r;
    r.kind = kind;
    return r;
  }
  TweenRequest& withX(float v) { x = v; return *this; }
  TweenRequest& withY(float v) { y = v; return *this; }
  TweenRequest& withZ(float v) { z = v; return *this; }
  TweenRequest& withPosition(Vec3 v) { position = v; return *this; }
  TweenRequest& withAlpha(float v) { alpha = v; return *this; }
  // Negative times and delays count as 0, as they do from named values.
  TweenRequest& over(float seconds) { time = std::max(0.0f, seconds); return *this; }
  TweenRequest& after(float seconds) { delay = std::max(0.0f, seconds); return *this; }
  TweenRequest& eased(Ease e) { ease = e; return *this; }
  TweenRequest& looping(LoopType l) { loop = l; return *this; }
};

class TweenSystem {
 public:
  // Starts a tween on `target` at game time `now`; it ends when the target goes (the handle is
  // only watched). A running tween of the same kind and form (to or by) on that target ends
  // where it stands: now, or when the new one's delay is over.
  void start(const std::shared_ptr<TweenTarget>& target, const TweenRequest& request, double now);
  // Advances every tween to game time `now`.
  void advance(double now, Random& random);
  void clear() { tweens_.clear(); }
  std::size_t count() const { return tweens_.size(); }
  bool running(const TweenTarget& target, TweenKind kind) const;

 private:
  struct Running {
    std::weak_ptr<TweenTarget> object;
    TweenRequest request;
    double startTime = 0;
    bool begun = false;      // the delay is over and the start values were taken
    Vec3 from;               // start value (position, rotation, scale; x of alpha)
    Vec3 to;                 // end value
    Vec3 applied;            // what a by-tween or a shake has added so far
    bool done = false;
  };
  // Ends the tweens of `kind` on `object`; with `keep` (a delayed tween whose delay is over),
  // only those that have begun, and never `keep` itself.
  void endSameKind(const TweenTarget& object, TweenKind kind, const Running* keep);
  void begin(Running& t, TweenTarget& o);
  void apply(Running& t, TweenTarget& o, float eased, float rawProgress, Random& random);
  std::vector<Running> tweens_;
};

}  // namespace kip
