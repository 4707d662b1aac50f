#pragma once
// Kip's death: the death object spins, lands upside down, runs three sprites, fades out while
// it drifts upwards, and removes itself about 2.17 s after it was made.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class Kip_DethSequ : public kip::Component {
 public:
  kip::SpriteRef sprt0;
  kip::SpriteRef sprt1;
  kip::SpriteRef sprt2;

  void describe(kip::Describe& d) override;
  void start() override;

  // The sprite run, chained by delayed calls.
  void Spr0();
  void Spr1();
  void Spr2();

 private:
  void show(const kip::SpriteRef& sprite);
};
