/*
 * Builds the leaderboard view from one LeaderboardPage and takes it down again. present() is the
 * way in: it destroys a view already open, instantiates the template and hands the page to fill(),
 * which first lets fillRecent() build the side panel and then stacks the score lines downwards
 * from firstRow. postWords() breaks a post's status into lines, and fillRecent() spaces the posts
 * by how many lines come back. The page is read only while filling, so an open view does not
 * follow later changes.
 */
#include "game/services/LeaderboardView.h"

#include <algorithm>
#include <string>

#include "game/player/UI_TextManager.h"
#include "platform/engine/Engine.h"
#include "platform/services/GameServices.h"

namespace {
constexpr const char* kViewTemplate = "Prf_LeaderboardView";

// Sets the text on each of the row's children with that name; a row without such a child is passed
// over silently.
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
      .setting("ownColor", ownColor)
      .setting("recentPanel", recentPanel)
      .setting("postTemplate", postTemplate)
      .setting("recentTop", recentTop)
      .setting("recentBottom", recentBottom)
      .setting("wordsLine", wordsLine)
      .setting("wrapAt", wrapAt)
      .setting("waitingColor", waitingColor)
      .setting("checkingColor", checkingColor)
      .setting("refusedColor", refusedColor);
  d.state("lines", lines).state("posts", posts);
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
  // Must come after the loop above, which would otherwise find the new view's component and
  // destroy it too.
  kip::Object* view = engine.instantiate(kViewTemplate);
  if (!view) return;
  if (auto* c = view->getComponent<LeaderboardView>()) c->fill(page);
}

void LeaderboardView::fill(const kip::LeaderboardPage& page) {
  fillRecent(page);
  if (emptyText) emptyText->setActive(page.top.empty());
  if (offlineText) offlineText->setActive(page.offline);
  // The recent panel and the two notices are already done, so a view without a row template or
  // first row still gets them.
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

std::string LeaderboardView::postWords(const kip::LeaderboardPost& post, std::size_t width) {
  std::string words;
  switch (post.state) {
    case kip::LeaderboardPost::State::Waiting: words = "waiting to be sent"; break;
    case kip::LeaderboardPost::State::Checking: words = "checking\u2026"; break;
    case kip::LeaderboardPost::State::Refused:
      words = post.reason.empty() ? std::string("refused") : "refused: " + post.reason;
      break;
  }
  std::string out, line;
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t space = words.find(' ', at);
    const std::string word = words.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? words.size() : space + 1;
    if (word.empty()) continue;
    // The 1 is the joining space. At width 17, "waiting to be" has 13 characters and "sent" would
    // make it 18, so "sent" starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += (out.empty() ? "" : "\n") + line;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
  return out;
}

void LeaderboardView::fillRecent(const kip::LeaderboardPage& page) {
  // Nothing to tell: no panel at all, so that a board with none looks as it always did.
  if (page.recent.empty() || !recentPanel || !postTemplate) return;
  kip::Object* panel = engine().instantiate(recentPanel);
  if (!panel) return;
  panel->setParent(&object());
  const kip::Vec3 at = panel->position();
  float y = recentTop;
  for (const kip::LeaderboardPost& post : page.recent) {
    // The floor of 1 keeps a negative wrapAt from turning into a huge width once it is unsigned.
    const std::string words = postWords(post, static_cast<std::size_t>(std::max(wrapAt, 1)));
    const float wordLines = 1.0f + static_cast<float>(std::count(words.begin(), words.end(), '\n'));
    // The score's line, then its words: shown whole or not at all.
    if (y - wordsLine * wordLines < recentBottom) break;
    // In front of the panel's backing, as the top's lines are in front of theirs.
    kip::Object* line = engine().instantiate(postTemplate, kip::Vec3{at.x, y, at.z - 4.0f});
    if (!line) break;
    line->setParent(panel);
    ++posts;
    for (kip::Object* c : line->children()) {
      if (c->name() == "LbPostScore") c->setText(UI_TextManager::format(post.score));
      if (c->name() != "LbPostWords") continue;
      c->setText(words);
      // A text's lines stand centred on its place: the first one goes just below the score.
      const kip::Vec3 p = c->position();
      // With wordsLine 0.42, two lines are centred 0.63 below the score, which puts the first at
      // 0.42 and the second at 0.84.
      c->setPosition({p.x, y - wordsLine * (1.0f + (wordLines - 1.0f) / 2.0f), p.z});
      switch (post.state) {
        case kip::LeaderboardPost::State::Waiting: c->setColor(waitingColor); break;
        case kip::LeaderboardPost::State::Checking: c->setColor(checkingColor); break;
        case kip::LeaderboardPost::State::Refused: c->setColor(refusedColor); break;
      }
    }
    // Steps past the score's line, its words and a small gap: with wordsLine 0.42, a post with one
    // line of words takes 1.02 and one with two takes 1.44.
    y -= wordsLine * (wordLines + 1.0f) + 0.18f;
  }
}
