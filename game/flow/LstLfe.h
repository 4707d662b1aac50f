#pragma once
// The last life, told: once only the life in play is left, the ready banner's line says so
// ("LAST LIFE!" instead of "GET READY!"), so the banner that brings Kip back warns the player.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class LstLfe : public kip::Component {
 public:
  kip::ObjectRef bnrTxt;  // the banner's line
  std::string lstTxt = "LAST LIFE!";

  void describe(kip::Describe& d) override;
  void update() override;

 private:
  bool told = false;
};
