#include "game/effects/TestText_PlayerMve.h"

#include <charconv>

#include "game/player/PlyrCtrl.h"
#include "platform/engine/Engine.h"

std::string TestText_PlayerMve::toText(float value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

void TestText_PlayerMve::update() {
  if (!object().text()) return;
  const std::string text = toText(PlyrCtrl::currentSwipe.y);
  // Written only when it changes, so the trace shows each new swipe once.
  if (object().text()->text != text) object().setText(text);
}
