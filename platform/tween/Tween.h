#pragma once
// Tweens: animations of one object, started by kind with named values ("x", "y", "z",
// "position", "a", "time", "delay", "easetype", "looptype"). They run on game time and die with
// their object or scene.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/ObjectRef.h"
#include "platform/tween/Ease.h"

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
};

class TweenSystem {
 public:
  // Starts a tween on `object` at game time `now`. A running tween of the same kind and form
  // (to or by) on that object ends where it stands: now, or when the new one's delay is over.
  void start(Object& object, const TweenRequest& request, double now);
  // Advances every tween to game time `now`.
  void advance(double now, Random& random);
  void clear() { tweens_.clear(); }
  std::size_t count() const { return tweens_.size(); }
  bool running(const Object& object, TweenKind kind) const;

 private:
  struct Running {
    ObjectRef object;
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
  void endSameKind(const Object& object, TweenKind kind, const Running* keep);
  void begin(Running& t, Object& o);
  void apply(Running& t, Object& o, float eased, float rawProgress, Random& random);
  std::vector<Running> tweens_;
};

}  // namespace kip
