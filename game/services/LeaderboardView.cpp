#include "game/services/LeaderboardView.h"

#include <string>

#include "game/player/UI_TextManager.h"
#include "platform/engine/Engine.h"
#include "platform/services/GameServices.h"

namespace {
constexpr const char* kViewTemplate = "Prf_LeaderboardView";

void setChildText(kip::Object& row, const char* child, const std::string& text) {
  for (kip::Object* c : row.children())
    if (c->name() == child) c->setText(text);
}
}  // namespace

void LeaderboardView::describe(kip::Describe& d) {
  d.setting("rowTemplate", rowTemplate)
      .setting("firstRow", firstRow)
      .setting("emptyText", emptyText)
      .setting("offlineText", offlineText)
      .setting("rowGap", rowGap)
      .setting("ownColor", ownColor);
  d.state("lines", lines);
  d.operation("Close", &LeaderboardView::Close).operation("Keep", &LeaderboardView::Keep);
}

void LeaderboardView::update() {
  if (engine().input().keyPressed("Escape") || engine().input().keyPressed("Back")) Close();
}

void LeaderboardView::Close() { engine().destroy(&object()); }

void LeaderboardView::present(kip::Engine& engine, const kip::LeaderboardPage& page) {
  // One view at a time: a second request shows the newer page.
  for (kip::Object* o : engine.objects())
    if (o->getComponent<LeaderboardView>()) engine.destroy(o);
  kip::Object* view = engine.instantiate(kViewTemplate);
  if (!view) return;
  if (auto* c = view->getComponent<LeaderboardView>()) c->fill(page);
}

void LeaderboardView::fill(const kip::LeaderboardPage& page) {
  if (emptyText) emptyText->setActive(page.top.empty());
  if (offlineText) offlineText->setActive(page.offline);
  if (!rowTemplate || !firstRow) return;
  const kip::Vec3 origin = firstRow->position();
  int slot = 0;
  auto addLine = [&](const kip::LeaderboardEntry* entry) {
    kip::Object* row = engine().instantiate(rowTemplate, kip::Vec3{origin.x, origin.y - rowGap * static_cast<float>(slot), origin.z});
    ++slot;
    if (!row) return;
    row->setParent(&object());
    if (!entry) {
      // The gap between the top and the player's own line further down.
      setChildText(*row, "LbName", "...");
      return;
    }
    ++lines;
    setChildText(*row, "LbRank", std::to_string(entry->rank));
    setChildText(*row, "LbName", entry->player);
    setChildText(*row, "LbScore", UI_TextManager::format(entry->score));
    setChildText(*row, "LbDate", entry->date);
    if (entry->own) row->setColor(ownColor);
  };
  for (const kip::LeaderboardEntry& e : page.top) addLine(&e);
  if (page.ownBelow) {
    addLine(nullptr);
    addLine(&*page.ownBelow);
  }
}
