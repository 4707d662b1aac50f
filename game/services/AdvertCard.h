#pragma once
// The card the local advert client shows: it covers the stage until the player closes it.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class AdvertCard : public kip::Component {
 public:
  void describe(kip::Describe& d) override { d.operation("Close", &AdvertCard::Close); }
  void Close();
};
