#pragma once
// The player character: swipe steering and flight, and its contacts (landing, bombs, pickups,
// enemies) with the scoring they bring.
#include <optional>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"
#include "platform/engine/Object.h"
#include <string>

class PlyrCtrl : public kip::Component {
 public:
  static inline kip::Vec2 currentSwipe;
  // Kip's top speed in world units a second; the stage checker judges reach by it.
  static constexpr float kMaxSpeed = 6.0f;

  kip::SpriteRef Kip_Resting, Kip_Flying, Kip_Down, Kip_Left, Kip_Right;
  float mveFrce = 0;
  kip::TemplateRef EX_BombColl, EX_BnsColl;
  kip::TemplateRef SFX_Jmp;
  kip::TemplateRef HitBmbFX, HitBnsFX, PwrHtFX, PwrDestroyFX;
  kip::TemplateRef TXT_10pn, TXT_20pn, TXT_30pn, TXT_100pn, TXT_200pn, TXT_300pn;
  kip::TemplateRef Kip_Deth;

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;
  void onContactBegin(kip::Object& other) override;
  void onTriggerEnter(kip::Object& other) override;
  void onTriggerExit(kip::Object& other) override;

  bool canControl() const { return cnCtrl; }

  // What letting go now would do: the direction and strength of the push a release at `pointer`
  // gives, worked out with the release's own sums, or nothing when no drag of Kip's is under way
  // (none pressed, or the press is an on-screen button's). The aim shows exactly this.
  struct Push {
    kip::Vec2 direction;  // unit length or zero
    float force = 0;      // the force's magnitude, cap included
    bool fromRest = false;  // a touch: Kip is stopped before the push acts
    kip::Vec2 pull;         // the downward pull that acts in the same step (a held second
                            // button, a resting single-tap finger)
  };
  std::optional<Push> pushOnRelease(kip::Vec2 pointer) const;
  // Where that push carries Kip: its place after each of the physics steps of the next
  // `seconds`, found by stepping a copy of its body through a copy of the stage's solid ground
  // under the physics' own rules and Kip's (landings, gravity, top speed). Nothing in the game
  // moves or changes; empty when Kip has no body.
  std::vector<kip::Vec2> flightAfter(const Push& push, float seconds) const;
  // The strongest push a release can give.
  static float releaseForceCap();
  // Releases that pushed Kip since it came in (a fling each).
  int flings() const { return flngs; }

 private:
  kip::Body* Rigbdy = nullptr;
  bool cnCtrl = false;
  kip::Vec2 firstPressPos;
  kip::Vec2 secondPressPos;
  float swipeDist = 0;
  // Where the press of the gesture under way really was, and whether this object saw it. A
  // gesture is measured from its own press only: one made before Kip existed or while play was
  // off is not ours to finish.
  kip::Vec2 pressScreen;
  bool pressSeen = false;
  // The velocity going into the latest physics step. Contacts are told after the step, when the
  // collision has already taken the speed out of a fall; this is how fast Kip came down.
  kip::Vec2 velocityIntoStep;

  void fixedUpdate() override;
  // The rules by which Kip itself changes its flight, shared by the game and the look-ahead:
  // a landing on a floor or ledge, and what every frame checks (a fall's gravity, top speed).
  static bool landsOn(const std::string& tag) { return tag == "BorderBtm" || tag == "Platform"; }
  static bool fallingInto(kip::Vec2 intoStep, kip::Vec2 now) { return intoStep.y < -0.002f || now.y < -0.002f; }
  static bool fallGravity(kip::Vec2 v, float scale) { return v.y < -0.002f && scale < 1.0f; }
  static kip::Vec2 withinTopSpeed(kip::Vec2 v);
  void steer();
  void showSpriteForVelocity(kip::Vec2 v);
  kip::Vec2 pressPoint(kip::Vec2 screen) const;
  void notePress(kip::Vec2 screen);
  kip::Vec2 swipeFromPresses() const;
  kip::Vec2 swipeBetween(kip::Vec2 first, kip::Vec2 second) const;
  int flngs = 0;
  float forceFor(float distance, float cap) const;
  void jump(float cap);
  void score(int pointsAtOne, const kip::TemplateRef& one, const kip::TemplateRef& two,
             const kip::TemplateRef& three, kip::Vec3 at);
};
