#pragma once
// The autoplay: a player that plays Kip only as a person can, by pressing, dragging and releasing
// at screen positions. Each frame it looks at what the screen shows (Kip, the lit bomb, the
// enemies, the coin, the ball, the power faces, the ledges and borders, all found by their tags),
// decides, and feeds that frame's pointer events into the engine's input, exactly where a mouse
// or a script would. It never touches a body or a flag.
//
// Use: make one with a seed, start() it, and call feed(engine) before every Engine::step. stop()
// lets go of the pointer (a held button is released) and leaves the input alone from then on; it
// can be started again on the same live engine at any time (the attract mode of the title scene
// does exactly this). The same seed, scene and frames give the same presses, so headless runs stay
// deterministic. The autoplay draws its few random choices from a generator of its own, never from
// the engine's, so that the game's random numbers run as they would under a person's hand.
//
// A skill below 1 plays like a newcomer (game/autoplay/Novice.h): it hesitates, reacts late,
// drags off its aim and steers less in the air. At 1 it is the seasoned player, move for move.
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "game/autoplay/Novice.h"
#include "platform/core/Math.h"

namespace kip {
class Engine;
}

namespace game {

class Autoplay {
 public:
  // `skill` in (0, 1] (Novice::validSkill); 1, the default, is the seasoned player.
  explicit Autoplay(std::uint64_t seed, float skill = Novice::kMost);

  void start();
  void stop();
  bool running() const { return running_; }
  float skill() const { return novice_ ? novice_->skill() : Novice::kMost; }

  // Looks at the scene and feeds this frame's input. Call before each Engine::step; a stopped
  // autoplay only finishes letting go of a held button.
  void feed(kip::Engine& engine);

  // Where Kip would go from `from` at `velocity`, by the same flight model the autoplay plans
  // with: Kip's place after every physics step, up to `seconds` ahead or its first landing. It
  // looks at the scene's ledges and borders first; nothing of the autoplay's play changes.
  std::vector<kip::Vec2> flightPath(kip::Engine& engine, kip::Vec2 from, kip::Vec2 velocity, float seconds);

  // What the autoplay is after and has done (tests and the curious).
  std::uint64_t launches() const { return launches_; }
  std::uint64_t nudges() const { return nudges_; }

  // One thing seen on the screen, with the velocity it showed since the last frame.
  struct Seen {
    kip::Vec2 pos;
    kip::Vec2 vel;
    // How near Kip's middle must come to take it, across and up: Kip takes bombs and faces with
    // a box about its body. For an enemy, how near it may come at most, any way.
    kip::Vec2 reach{0.5f, 0.58f};
    std::uint64_t id = 0;
  };
  // A ledge, border or wall: a box Kip cannot pass through.
  struct Block {
    kip::Vec2 centre;
    kip::Vec2 half;
  };

 private:
  enum class Gesture { None, Pressed, Dragged };

  struct Plan {
    kip::Vec2 swipe;  // screen pixels, y up
    float cost = 0;   // about the seconds to the target, with the risks priced in
    std::uint64_t target = 0;
  };

  void look(kip::Engine& engine);
  std::optional<Seen> bombTarget() const;
  bool onSurface(kip::Vec2 at) const;
  // The best launch from where Kip stands, for the lit bomb or for something worth a detour.
  std::optional<Plan> choose();
  // Where a flight goes, followed ahead with the flight model.
  struct Flight {
    bool hit = false;     // it takes (or touches) the target
    bool landed = false;  // it comes to rest on a ledge or the floor
    float time = 0;       // when it hits, lands, or the look-ahead ends
    kip::Vec2 end;
    float danger = 0;     // how near it passes the enemies
    int bumps = 0;        // ledges it scrapes from below or the side
  };
  // `enemies` to steer clear of, none when null.
  // `path`, when given, gets Kip's place after every step.
  Flight fly(kip::Vec2 from, kip::Vec2 velocity, const std::optional<Seen>& target, const std::vector<Seen>* enemies,
             std::vector<kip::Vec2>* path = nullptr) const;
  float flightCost(const Flight& f, kip::Vec2 from) const;
  // How long from each resting spot it takes to reach the target, flight after flight.
  void mapRoutes(const Seen& target);
  float restValue(kip::Vec2 at) const;
  Plan planLaunch(const Seen& target, bool routes, float turn, float give);
  // An enemy, going on as it goes, comes near where Kip stands within this many seconds.
  bool threatened(float within) const;
  std::optional<kip::Vec2> planNudge(const std::optional<Seen>& target);
  void begin(kip::Engine& engine, kip::Vec2 swipe);
  // A newcomer's launch: looks a while, decides, and acts on that decision a moment later.
  std::optional<Plan> decideAsNovice(double now);

  std::mt19937_64 rng_;
  bool running_ = false;

  // What was seen this frame.
  std::optional<Seen> kip_;
  std::vector<Seen> enemies_, bombs_, faces_, balls_, coins_;
  std::optional<Seen> litBomb_;
  std::vector<Block> blocks_;
  // Where each thing was seen over the last frames, by object id, for its velocity.
  struct Sighting {
    double time = 0;
    kip::Vec2 pos;
  };
  std::map<std::uint64_t, std::vector<Sighting>> tracks_;
  bool airborne_ = false;  // Kip's height changed over the last frames
  double lastTime_ = -1;
  double lastLaunch_ = -10;
  std::uint64_t intent_ = 0;  // what the last launch was for
  std::vector<kip::Vec2> visits_;  // where Kip set off from for it
  double lastNudge_ = -10;

  // Resting spots (on top of every ledge and the floor) and their time to the target.
  std::vector<kip::Vec2> spots_;
  std::vector<float> spotValue_;

  // The gesture under way.
  Gesture gesture_ = Gesture::None;
  kip::Vec2 pressAt_, releaseAt_;
  std::uint64_t launches_ = 0, nudges_ = 0;

  // The newcomer's hand, below skill 1 only: when Kip came to rest, until when it looks, the
  // launch it settled on and when the hand makes it, and how it steers the flight under way.
  std::optional<Novice> novice_;
  std::optional<double> restingSince_;
  double lookUntil_ = 0;
  std::optional<Plan> decided_;
  double actAt_ = 0;
  bool steering_ = true;
  double steerCalm_ = 0.3;
};

}  // namespace game
