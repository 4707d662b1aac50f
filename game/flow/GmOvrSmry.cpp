#include "game/flow/GmOvrSmry.h"

#include <algorithm>
#include <string>

#include "game/flow/AttrctMde.h"
#include "game/player/UI_TextManager.h"
#include "game/services/Leaderboard_Google.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/prefs/Preferences.h"
#include "platform/services/GameServices.h"

namespace {
constexpr const char* kBestKey = "TopScore";

std::int64_t storedBest(const kip::Engine& engine) {
  const kip::Preferences* prefs = engine.preferences();
  return prefs ? prefs->getInt(kBestKey, 0) : 0;
}

void say(kip::ObjectRef& o, const std::string& text) {
  if (o) o->setText(text);
}
void show(kip::ObjectRef& o, bool on) {
  if (o) o->setActive(on);
}
}  // namespace

GmOvrSmry::~GmOvrSmry() {
  if (filled) shwn = false;
}

void GmOvrSmry::describe(kip::Describe& d) {
  d.setting("GOobj", GOobj)
      .setting("scrTxt", scrTxt)
      .setting("bstTxt", bstTxt)
      .setting("nwBstTxt", nwBstTxt)
      .setting("hntTxt", hntTxt)
      .setting("plcTxt", plcTxt)
      .setting("Prfb_Cheer", Prfb_Cheer)
      .setting("cheerDly", cheerDly)
      .setting("cheerCnt", cheerCnt)
      .setting("cheerGap", cheerGap);
  d.state("filled", filled).state("beaten", beaten);
  d.operation("Cheer", &GmOvrSmry::Cheer);
}

void GmOvrSmry::start() {
  shwn = false;
  // No point scored yet: whatever is stored now is the best this game has to beat. (A later
  // stage reached with no points notes the same value again.)
  if (UI_TextManager::presScre == 0) bstBfr = storedBest(engine());
}

void GmOvrSmry::update() {
  if (filled || !GOobj || !GOobj->activeInHierarchy()) return;
  fill();
}

void GmOvrSmry::fill() {
  filled = true;
  shwn = true;
  const std::int64_t score = UI_TextManager::presScre;
  // The score display has stored the best as the score rose; the stored value may lag by a frame.
  const std::int64_t best = std::max(storedBest(engine()), score);
  // The attract mode's scores are nobody's, so nobody's best either.
  beaten = !AttrctMde::onAttrct && score > bstBfr;
  say(scrTxt, "SCORE  " + UI_TextManager::format(score));
  say(bstTxt, "BEST  " + UI_TextManager::format(best));
  show(nwBstTxt, beaten);
  show(hntTxt, !beaten);
  if (beaten) {
    engine().tween(*nwBstTxt, kip::TweenRequest::make(kip::TweenKind::ScaleBy)
                                  .withX(1.15f)
                                  .withY(1.15f)
                                  .over(0.35f)
                                  .eased(kip::Ease::Linear)
                                  .looping(kip::LoopType::PingPong));
    // Three rounds of bursts once the panel has come to rest.
    for (int round = 0; round < 3; ++round) invoke("Cheer", cheerDly + 0.45 * round);
  }
  show(plcTxt, false);
  // The place on this device's board: asked after the score's own report (the leaderboard's
  // step runs before this one), so the answer counts it in.
  auto* placing = dynamic_cast<kip::ScorePlacing*>(engine().gameServices());
  if (!placing || AttrctMde::onAttrct || Leaderboard_Google::thisLeaderBoard.empty()) return;
  kip::ObjectRef line = plcTxt;
  placing->placeOf(score, Leaderboard_Google::thisLeaderBoard, [line](int place, int lines) {
    // The answer may come after the scene went; the handle then reads as gone.
    if (!line) return;
    std::string text = "YOUR PLACE  #" + std::to_string(place);
    if (lines >= place) text += " OF " + std::to_string(lines);
    line->setText(text + " ON THIS DEVICE");
    line->setActive(true);
  });
}

void GmOvrSmry::Cheer() {
  if (!nwBstTxt) return;
  const kip::Vec3 at = nwBstTxt->position();
  // Bursts on both sides of the line, outward from it, in front of the panel: the words and the
  // numbers stay readable through the celebration.
  for (int i = 0; i < cheerCnt; ++i) {
    const float side = i % 2 == 0 ? -1.0f : 1.0f;
    const float x = at.x + side * (cheerGap + 1.3f * static_cast<float>(i / 2));
    if (!engine().instantiate(Prfb_Cheer, kip::Vec3{x, at.y, at.z - 5.0f})) return;
  }
}
