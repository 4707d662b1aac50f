#pragma once
// The card the local advert client shows: a small card in the corner, beside (never over) the
// game-over summary and the stage's dialogs, until the player closes it.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class AdvertCard : public kip::Component {
 public:
  void describe(kip::Describe& d) override { d.operation("Close", &AdvertCard::Close); }
  void Close();
};
