#include "game/player/AimGuide.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/effects/ScreenFit.h"
#include "game/flow/AppManager.h"
#include "game/player/PlyrCtrl.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace {
constexpr float kPixelsPerForce = 18000.0f;  // the drag's measure, as Kip's controls take it
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kAimZ = -4.0f;  // in front of the stage, behind the dialogs
constexpr float kWaitGap = 0.45f;  // from the arrow's tip to the "wait…" beyond it: the head's reach and a gap

kip::Color mix(kip::Color a, kip::Color b, float t) {
  // Weighted so that each end comes out exactly: the cap shows in exactly the strongest colour.
  const float u = 1.0f - t;
  return {a.r * u + b.r * t, a.g * u + b.g * t, a.b * u + b.b * t, a.a * u + b.a * t};
}

kip::Color clear(kip::Color c) {
  c.a = 0;
  return c;
}

void paint(kip::ObjectRef& o, kip::Color c) {
  if (o) o->setColor(c);
}
}  // namespace

void AimGuide::describe(kip::Describe& d) {
  d.setting("bar", bar)
      .setting("head", head)
      .setting("dots", dots)
      .setting("waitTxt", waitTxt)
      .setting("spnPos", spnPos)
      .setting("minLen", minLen)
      .setting("maxLen", maxLen)
      .setting("dotGap", dotGap)
      .setting("weakClr", weakClr)
      .setting("midClr", midClr)
      .setting("fullClr", fullClr)
      .setting("waitClr", waitClr);
  d.state("strength", strength).state("len", len);
}

void AimGuide::start() { hide(); }

void AimGuide::hide() {
  what = Shown::Nothing;
  pathPts.clear();
  if (!visible) return;
  visible = false;
  for (kip::ObjectRef* o : {&bar, &head, &waitTxt})
    if (*o && o->get()->color()) paint(*o, clear(*o->get()->color()));
  for (kip::ObjectRef& dot : dots)
    if (dot && dot->color()) paint(dot, clear(*dot->color()));
}

void AimGuide::drawArrow(kip::Vec2 from, kip::Vec2 direction, float share, kip::Color c) {
  len = minLen + (maxLen - minLen) * std::clamp(share, 0.0f, 1.0f);
  clr = c;
  const float degrees = std::atan2(direction.y, direction.x) * kDegreesPerRadian;
  const kip::Vec2 mid = from + direction * (len * 0.5f);
  const kip::Vec2 tip = from + direction * len;
  if (bar) {
    bar->setPosition({mid.x, mid.y, kAimZ});
    bar->setRotation({0, 0, degrees});
    bar->setLocalScale({len, 1, 1});
    bar->setColor(c);
  }
  if (head) {
    head->setPosition({tip.x, tip.y, kAimZ - 0.1f});
    head->setRotation({0, 0, degrees});
    head->setColor(c);
  }
}

void AimGuide::drawPath(const std::vector<kip::Vec2>& points, kip::Color c) {
  const float step = engine().fixedStep();
  const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(dotGap / step)));
  std::size_t shown = 0;
  for (std::size_t i = every - 1; i < points.size() && shown < dots.size(); i += every, ++shown) {
    kip::ObjectRef& dot = dots[shown];
    if (!dot) continue;
    dot->setPosition({points[i].x, points[i].y, kAimZ});
    // Further on, fainter: the far end is the least sure.
    kip::Color faded = c;
    faded.a *= 1.0f - 0.6f * static_cast<float>(shown) / static_cast<float>(std::max<std::size_t>(1, dots.size()));
    dot->setColor(faded);
  }
  for (; shown < dots.size(); ++shown)
    if (dots[shown] && dots[shown]->color()) paint(dots[shown], clear(*dots[shown]->color()));
}

void AimGuide::update() {
  const kip::Input& in = engine().input();
  if (in.primaryPressed() && !in.gestureOnButton()) {
    dragging = true;
    pressAt = in.pointer();
  }
  if (!in.primaryHeld() || in.gestureOnButton()) dragging = false;
  if (!dragging) return hide();

  kip::Object* kip = engine().findWithTag("Player");
  const PlyrCtrl* controls = kip ? kip->getComponent<PlyrCtrl>() : nullptr;
  const auto push = controls ? controls->pushOnRelease(in.pointer()) : std::nullopt;
  if (push && kip->body()) {
    what = Shown::Push;
    dir = push->direction;
    strength = push->force;
    visible = true;
    const kip::Vec3 at3 = kip->position();
    const kip::Vec2 at{at3.x, at3.y};
    const float share = strength / PlyrCtrl::releaseForceCap();
    const kip::Color c = share < 0.5f ? mix(weakClr, midClr, share * 2.0f) : mix(midClr, fullClr, share * 2.0f - 1.0f);
    if (strength <= 0.0f) {
      hide();
      what = Shown::Push;
      return;
    }
    drawArrow(at, dir, share, c);
    pulled = push->pull;
    const float ahead = dotGap * static_cast<float>(dots.size());
    pathPts = controls->flightAfter(*push, ahead);
    drawPath(pathPts, c);
    if (waitTxt && waitTxt->color()) paint(waitTxt, clear(*waitTxt->color()));
    return;
  }

  // Kip is not there to take this drag: show it greyed, while a stage is still to be played.
  if (AppManager::StgClr || AppManager::lfeCnt <= 0) return hide();
  const kip::Vec3 from3 = kip ? kip->position() : spnPos ? spnPos->position() : kip::Vec3{};
  if (!kip && !spnPos) return hide();
  const kip::Vec2 drag = in.pointer() - pressAt;
  const float distance = drag.length();
  if (distance <= 0.00001f) return hide();
  what = Shown::Waiting;
  visible = true;
  dir = drag * (1.0f / distance);
  strength = 0;
  pathPts.clear();
  drawArrow({from3.x, from3.y}, dir, distance / kPixelsPerForce / PlyrCtrl::releaseForceCap(), waitClr);
  drawPath({}, waitClr);
  if (waitTxt) {
    // Just past the arrow's tip, where the eye already is: its near edge, not its middle, a
    // little beyond the head, so the arrow never runs into it, and all of it on screen.
    const kip::TextPart* part = waitTxt->text();
    const float size = part ? part->size : 0.0f;
    const std::string said = part ? part->text : std::string();
    const float reach = kWaitGap + screenfit::textHalfWidth(said, size) * std::abs(dir.x) + 0.5f * size * std::abs(dir.y);
    const kip::Vec2 past = kip::Vec2{from3.x, from3.y} + dir * (len + reach);
    waitTxt->setPosition(screenfit::keepOnScreen({past.x, past.y, kAimZ - 0.2f}, said, size));
    waitTxt->setColor(waitClr);
  }
}
