#pragma once
// The aim while a drag is held: an arrow from Kip the way the release will push, as long and as
// hot in colour as the push is strong (the air's halving and the cap included), and a short
// dotted line of where that push carries Kip, followed ahead by Kip's own look-ahead through the
// stage's real physics (so a push along the floor slides and stops where Kip will).
// It asks Kip's own controls what a release would do now, so it shows only that and never
// changes it. A drag while Kip is not in play yet (the GET READY banner, a respawn) shows a grey
// arrow and "wait…": that drag will not be taken.
//
// Everything it draws is part of the scene and is hidden by its colour, not switched off, so a
// drag adds nothing to a run's trace.
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class AimGuide : public kip::Component {
 public:
  kip::ObjectRef bar;   // a bar sprite one world unit long, laid along the push
  kip::ObjectRef head;  // the arrow's head, at the bar's far end
  std::vector<kip::ObjectRef> dots;  // the dotted path, nearest first
  kip::ObjectRef waitTxt;  // "wait…"
  kip::ObjectRef spnPos;   // where Kip comes in: the grey aim starts there while Kip is away
  float minLen = 0.5f;     // world units of the weakest push's arrow
  float maxLen = 2.6f;     // and of the strongest
  float dotGap = 0.08f;    // seconds of flight between two dots
  kip::Color weakClr{0.45f, 0.95f, 0.55f, 0.95f};
  kip::Color midClr{1.0f, 0.85f, 0.3f, 0.95f};
  kip::Color fullClr{1.0f, 0.35f, 0.3f, 0.95f};
  kip::Color waitClr{0.62f, 0.62f, 0.68f, 0.7f};

  enum class Shown { Nothing, Push, Waiting };
  Shown shown() const { return what; }
  // The push the arrow stands for (Shown::Push), and the arrow as drawn.
  kip::Vec2 direction() const { return dir; }
  float force() const { return strength; }
  kip::Vec2 pull() const { return pulled; }
  float length() const { return len; }
  kip::Color color() const { return clr; }
  const std::vector<kip::Vec2>& path() const { return pathPts; }

  void describe(kip::Describe& d) override;
  void start() override;
  void update() override;

 private:
  void hide();
  void drawArrow(kip::Vec2 from, kip::Vec2 direction, float share, kip::Color c);
  void drawPath(const std::vector<kip::Vec2>& points, kip::Color c);

  Shown what = Shown::Nothing;
  kip::Vec2 dir;
  float strength = 0;
  kip::Vec2 pulled;
  float len = 0;
  kip::Color clr;
  std::vector<kip::Vec2> pathPts;
  bool visible = true;  // the scene may start with the parts drawn
  // A drag of our own: where it was pressed (the grey aim measures from there).
  bool dragging = false;
  kip::Vec2 pressAt;
};
