#include "game/player/PlyrCtrl.h"

#include <algorithm>
#include <memory>

#include "game/flow/AppManager.h"
#include "game/flow/MusManager.h"
#include "game/player/BmbOrderManager.h"
#include "game/player/MultipManage.h"
#include "game/player/UI_TextManager.h"
#include "platform/engine/Engine.h"
#include "platform/physics/PhysicsWorld.h"

namespace {

// Swipes are measured in logical pixels; this turns a length into a force the body can take.
constexpr float kPixelsPerForce = 18000.0f;
// A mouse release may push at most this hard; the touch path has a looser cap of its own.
constexpr float kReleaseForceCap = 0.035f;
constexpr float kTouchForceCap = 0.2f;
// The gentle downward pull of a held second button or a resting single tap.
constexpr kip::Vec2 kHoldPull{0.0f, -2.0f * 0.0005f};

kip::Vec2 normalised(kip::Vec2 v) {
  const float length = v.length();
  if (length <= 0.00001f) return {};
  return v * (1.0f / length);
}

}  // namespace

void PlyrCtrl::describe(kip::Describe& d) {
  d.setting("Kip_Resting", Kip_Resting)
      .setting("Kip_Flying", Kip_Flying)
      .setting("Kip_Down", Kip_Down)
      .setting("Kip_Left", Kip_Left)
      .setting("Kip_Right", Kip_Right)
      .setting("EX_BombColl", EX_BombColl)
      .setting("EX_BnsColl", EX_BnsColl)
      .setting("SFX_Jmp", SFX_Jmp)
      .setting("HitBmbFX", HitBmbFX)
      .setting("HitBnsFX", HitBnsFX)
      .setting("PwrHtFX", PwrHtFX)
      .setting("PwrDestroyFX", PwrDestroyFX)
      .setting("TXT_10pn", TXT_10pn)
      .setting("TXT_20pn", TXT_20pn)
      .setting("TXT_30pn", TXT_30pn)
      .setting("TXT_100pn", TXT_100pn)
      .setting("TXT_200pn", TXT_200pn)
      .setting("TXT_300pn", TXT_300pn)
      .setting("Kip_Deth", Kip_Deth);
  // The force is worked out afresh at every release, so data has no say in it.
  d.state("mveFrce", mveFrce)
      .state("cnCtrl", cnCtrl)
      .state("firstPressPos", firstPressPos)
      .state("secondPressPos", secondPressPos)
      .state("swipeDist", swipeDist);
}

void PlyrCtrl::start() {
  Rigbdy = object().body();
  cnCtrl = false;
}

void PlyrCtrl::fixedUpdate() {
  if (Rigbdy) velocityIntoStep = Rigbdy->velocity();
}

kip::Vec2 PlyrCtrl::pressPoint(kip::Vec2 screen) const {
  // In the air only the sideways part of a gesture counts.
  return cnCtrl ? screen : kip::Vec2{screen.x, 0.0f};
}

kip::Vec2 PlyrCtrl::swipeFromPresses() const { return swipeBetween(firstPressPos, secondPressPos); }

kip::Vec2 PlyrCtrl::swipeBetween(kip::Vec2 first, kip::Vec2 second) const {
  if (cnCtrl) return second - first;
  // In the air the height of Kip itself stands in for the vertical part: next to a sideways
  // drag of many pixels it only tilts the push a little.
  return {second.x - first.x, object().position().y};
}

float PlyrCtrl::releaseForceCap() { return kReleaseForceCap; }

std::optional<PlyrCtrl::Push> PlyrCtrl::pushOnRelease(kip::Vec2 pointer) const {
  const kip::Input& input = engine().input();
  if (!Rigbdy || !AppManager::inPly || !pressSeen || input.gestureOnButton() || !input.primaryHeld()) return std::nullopt;
  // The release's sums, step for step (see steer): both ends read the way Kip stands now.
  const kip::Vec2 first = pressPoint(pressScreen);
  const kip::Vec2 second = pressPoint(pointer);
  Push push;
  push.direction = normalised(swipeBetween(first, second));
  push.force = forceFor((second - first).length(), kReleaseForceCap);
  // A lifted finger stops Kip dead and then the same push acts (the touch's own push is zero).
  push.fromRest = !input.touches().empty();
  // The release's frame adds the downward pull that steer adds every frame as well.
  if (input.secondaryHeld()) push.pull = push.pull + kHoldPull;
  if (push.fromRest && input.touches().front().tapCount == 1) push.pull = push.pull + kHoldPull;
  return push;
}

float PlyrCtrl::forceFor(float distance, float cap) const {
  float force = distance / kPixelsPerForce;
  if (!cnCtrl) force *= 0.5f;  // halved before the cap, so the air needs twice the drag
  return force > cap ? cap : force;
}

void PlyrCtrl::jump(float cap) {
  currentSwipe = normalised(swipeFromPresses());
  swipeDist = (secondPressPos - firstPressPos).length();
  mveFrce = forceFor(swipeDist, cap);
  engine().instantiate(SFX_Jmp);
  Rigbdy->addForce(currentSwipe * mveFrce);
  ++flngs;
}

void PlyrCtrl::update() {
  if (!Rigbdy) return;
  if (AppManager::inPly) steer();
  const kip::Vec2 v = Rigbdy->velocity();
  showSpriteForVelocity(v);
  if (v.length() > kMaxSpeed) Rigbdy->setVelocity(withinTopSpeed(v));
}

kip::Vec2 PlyrCtrl::withinTopSpeed(kip::Vec2 v) {
  const float speed = v.length();
  return speed > kMaxSpeed ? v * (kMaxSpeed / speed) : v;
}

std::vector<kip::Vec2> PlyrCtrl::flightAfter(const Push& push, float seconds) const {
  std::vector<kip::Vec2> path;
  if (!Rigbdy) return path;
  kip::BodyId me = 0;
  const std::unique_ptr<kip::PhysicsWorld> ahead = engine().physics().lookAheadWorld(Rigbdy->id(), me);
  if (!ahead) return path;
  // A step of no time lets the copy find what it already touches (Kip resting on the floor):
  // those are no new landings, as they are none in the game.
  ahead->step(0.0f);
  ahead->takeEvents();
  if (push.fromRest) ahead->setVelocity(me, {0.0f, 0.0f});
  ahead->addForce(me, push.direction * push.force + push.pull);
  const float dt = engine().fixedStep();
  const auto steps = static_cast<std::size_t>(std::max(0.0f, seconds) / dt + 0.5f);
  std::vector<kip::ContactEvent> events;
  for (std::size_t i = 0; i < steps; ++i) {
    const kip::Vec2 into = ahead->velocity(me);
    ahead->step(dt);
    ahead->takeEvents(events);
    // Then what onContactBegin does, and then what every frame's update does.
    for (const kip::ContactEvent& e : events) {
      if (e.kind != kip::ContactKind::SolidBegin) continue;
      const kip::Object* other = engine().findById(e.userA == object().id() ? e.userB : e.userA);
      if (!other || !landsOn(other->tag())) continue;
      ahead->setGravityScale(me, 0.3f);
      if (fallingInto(into, ahead->velocity(me))) ahead->setVelocity(me, {0.0f, 0.0f});
    }
    if (fallGravity(ahead->velocity(me), ahead->gravityScale(me))) ahead->setGravityScale(me, 0.6f);
    ahead->setVelocity(me, withinTopSpeed(ahead->velocity(me)));
    path.push_back(ahead->position(me));
  }
  return path;
}

void PlyrCtrl::notePress(kip::Vec2 screen) {
  firstPressPos = pressPoint(screen);
  pressScreen = screen;
  pressSeen = true;
}

void PlyrCtrl::steer() {
  const kip::Input& input = engine().input();
  // Falling after a landing: gravity bites harder, but never softens a scale of 1 or more.
  if (fallGravity(Rigbdy->velocity(), Rigbdy->gravityScale())) Rigbdy->setGravityScale(0.6f);

  // A press on an on-screen button (the pause button, a dialog's answer) is the button's, up to
  // its release: it neither pushes Kip, nor stops it, nor pulls it down, nor makes the jump sound.
  const bool forButton = input.gestureOnButton();
  bool gestureEnded = false;
  if (!forButton && input.primaryPressed()) notePress(input.pointer());
  if (input.primaryReleased()) {
    gestureEnded = true;
    // Both ends are read the way Kip stands at the release, so that the length is what the
    // pointer moved: a press in the air and a release after landing would otherwise count the
    // release's height as a drag.
    if (!forButton && pressSeen) {
      secondPressPos = pressPoint(input.pointer());
      firstPressPos = pressPoint(pressScreen);
      jump(kReleaseForceCap);
    }
  }

  if (input.secondaryHeld()) Rigbdy->addForce(kHoldPull);
  if (!forButton && !input.touches().empty()) {
    const kip::Touch& touch = input.touches().front();
    if (touch.tapCount == 1) Rigbdy->addForce(kHoldPull);
    if (touch.phase == kip::TouchPhase::Began) notePress(touch.position);
    if (touch.phase == kip::TouchPhase::Ended) {
      gestureEnded = true;
      // The same gesture was already a release above; here Kip is stopped dead first, so that
      // push acts on a body at rest. The end point goes into the press field on purpose.
      if (pressSeen) {
        Rigbdy->setVelocity({0.0f, 0.0f});
        firstPressPos = pressPoint(touch.position);
        jump(kTouchForceCap);
      }
    }
  }
  if (gestureEnded) pressSeen = false;
}

void PlyrCtrl::showSpriteForVelocity(kip::Vec2 v) {
  auto show = [&](const kip::SpriteRef& sprite) {
    if (!sprite) return;
    const kip::SpritePart* shown = object().sprite();
    if (!shown || shown->name != sprite.name) object().setSprite(sprite.name);
  };
  // Later rows win: a sideways drift with a little lift reads as left or right, not flying.
  if (v.y == 0.0f) show(Kip_Resting);
  if (v.y > 0.1f) show(Kip_Flying);
  if (v.y < -0.2f) show(Kip_Down);
  if (v.y > -0.2f && v.y < 0.2f && v.x < 0.0f) show(Kip_Left);
  if (v.y > -0.2f && v.y < 0.2f && v.x > 0.0f) show(Kip_Right);
}

// ---------------------------------------------------------------- contacts

namespace {

const kip::TemplateRef* pointsText(int multiplier, const kip::TemplateRef& one, const kip::TemplateRef& two,
                                   const kip::TemplateRef& three) {
  switch (multiplier) {
    case 1: return &one;
    case 2: return &two;
    case 3: return &three;
    default: return nullptr;
  }
}

}  // namespace

void PlyrCtrl::score(int pointsAtOne, const kip::TemplateRef& one, const kip::TemplateRef& two,
                     const kip::TemplateRef& three, kip::Vec3 at) {
  // A multiplier outside 1..3 would be a bug elsewhere; it pays nothing rather than guessing.
  const kip::TemplateRef* text = pointsText(MultipManage::currMultip, one, two, three);
  if (!text) return;
  UI_TextManager::presScre += pointsAtOne * MultipManage::currMultip;
  engine().instantiate(*text, at);
}

void PlyrCtrl::onContactBegin(kip::Object& other) {
  const std::string tag = other.tag();
  if (tag == "Enmy") {
    engine().tween(other, kip::TweenRequest::make(kip::TweenKind::ShakePosition).withX(0.2f).over(0.25f));
    if (kip::Collider* box = object().boxCollider()) box->setEnabled(false);
    if (kip::Collider* circle = object().circleCollider()) circle->setEnabled(false);
    object().setSpriteVisible(false);
    AppManager::inPly = false;
    engine().instantiate(Kip_Deth, object().position());
    AppManager::plyrDeth = true;
    engine().destroy(&object());
  }
  if (tag == "Power") {
    AppManager::PwrActe = true;
    MusManager::plyPwrActvMusic = true;
    const kip::Vec3 p = other.position();
    engine().instantiate(PwrHtFX, kip::Vec3{p.x, p.y, 90.0f});
    engine().destroy(&other);
  }
  if (tag == "Bns") {
    engine().destroy(&other);
    MultipManage::ChkMultip = true;
    engine().instantiate(HitBnsFX, other.position());
    engine().instantiate(EX_BnsColl, other.position());
  }
  if (landsOn(tag)) {
    cnCtrl = true;
    if (!Rigbdy) return;
    Rigbdy->setGravityScale(0.3f);
    // Only a fall is stopped dead, sideways drift included; bumping a ledge from below or the
    // side keeps the motion. The solver has already stopped the fall itself by now, so the
    // test is on the speed Kip brought into the step (or still has).
    if (fallingInto(velocityIntoStep, Rigbdy->velocity())) Rigbdy->setVelocity({0.0f, 0.0f});
  }
}

void PlyrCtrl::onTriggerEnter(kip::Object& other) {
  const std::string tag = other.tag();
  if (tag == "Kip_Collid") cnCtrl = true;
  if (tag == "Bomb" || tag == "CurrentFreBmb") {
    engine().instantiate(EX_BombColl, other.position());
    engine().instantiate(HitBmbFX, other.position());
    engine().destroy(&other);
    BmbOrderManager::ChkBmb = true;
    AppManager::ChkBmbs = true;
    if (tag == "CurrentFreBmb") ++AppManager::freBmbCnt;
    score(10, TXT_10pn, TXT_20pn, TXT_30pn, other.position());
    UI_TextManager::chckScreDisplay = true;
  }
  if (tag == "PwrFce") {
    engine().destroy(&other);
    score(100, TXT_100pn, TXT_200pn, TXT_300pn, other.position());
    UI_TextManager::chckScreDisplay = true;
    const kip::Vec3 p = other.position();
    engine().instantiate(PwrDestroyFX, kip::Vec3{p.x, p.y, 90.0f});
  }
}

void PlyrCtrl::onTriggerExit(kip::Object& other) {
  // Zones are not counted: leaving any one of them ends steering until the next landing.
  const std::string& tag = other.tag();
  if (tag == "Kip_Collid" || tag == "BorderBtm" || tag == "Platform") cnCtrl = false;
}
