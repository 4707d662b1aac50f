#include "game/effects/ColorLp.h"

#include <cmath>

#include "platform/engine/Engine.h"

void ColorLp::describe(kip::Describe& d) {
  d.setting("col0", col0)
      .setting("col1", col1)
      .setting("isNotUI", isNotUI)
      .setting("isTextUI", isTextUI)
      .setting("isTxt", isTxt)
      .setting("dly", dly)
      .setting("cnLrp", cnLrp);
  d.state("lerpedColor", lerpedColor);
  d.operation("Staart", &ColorLp::Staart);
}

void ColorLp::start() { invoke("Staart", dly); }

void ColorLp::Staart() { cnLrp = true; }

float ColorLp::phase(double gameTime) {
  double p = gameTime - 2.0 * std::floor(gameTime / 2.0);
  if (p > 1.0) p = 2.0 - p;
  return static_cast<float>(p);
}

void ColorLp::apply(const kip::Color& c) {
  kip::Object& o = object();
  if (isNotUI && o.sprite()) o.sprite()->color = c;
  if (!isNotUI && !isTxt && !isTextUI && o.image()) o.image()->color = c;
  // A world text and a UI text are the same part on an object; either flag colours it.
  if (isTxt && o.text() && !o.text()->ui) o.text()->color = c;
  if (isTextUI && o.text() && o.text()->ui) o.text()->color = c;
}

void ColorLp::update() {
  if (!cnLrp) return;
  // This frame shows the colour worked out in the one before it.
  apply(lerpedColor);
  const float p = phase(engine().time());
  lerpedColor = {col0.r + (col1.r - col0.r) * p, col0.g + (col1.g - col0.g) * p, col0.b + (col1.b - col0.b) * p,
                 col0.a + (col1.a - col0.a) * p};
}
