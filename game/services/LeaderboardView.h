#pragma once
// The leaderboard view the game-services client shows over the running scene: the top scores of
// a board (rank, name, score, date), the player's own line highlighted, also when it is below the
// top; "OFFLINE" when the online board could not be reached and this machine's board stands in.
// It closes with its CLOSE button, a tap outside its panel, or Escape (the phone's back key).
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

#include <cstddef>
#include <string>

namespace kip {
class Engine;
struct LeaderboardPage;
struct LeaderboardPost;
}  // namespace kip

class LeaderboardView : public kip::Component {
 public:
  kip::TemplateRef rowTemplate;  // one line: children "LbRank", "LbName", "LbScore", "LbDate"
  kip::ObjectRef firstRow;       // where the first line goes
  kip::ObjectRef emptyText;      // shown when the board has no score yet
  kip::ObjectRef offlineText;    // shown when the online board is out of reach (the local one shows)
  float rowGap = 0.5f;           // world units from one line to the next
  kip::Color ownColor;           // the backing of the player's own line
  kip::TemplateRef recentPanel;  // the side panel of the player's latest scores, at its own placement
  kip::TemplateRef postTemplate; // one of them: children "LbPostScore", "LbPostWords"
  float recentTop = 3.2f;        // world y of the first of them
  float recentBottom = -4.1f;    // none goes below
  float wordsLine = 0.42f;       // world units from one line of words to the next
  int wrapAt = 17;               // characters on a line of words
  kip::Color waitingColor;
  kip::Color checkingColor;
  kip::Color refusedColor;

  void describe(kip::Describe& d) override;
  void update() override;
  void Close();
  // A tap on the panel itself stays there (it must not close the view nor reach the scene).
  void Keep() {}

  // Builds the view for `page` from "Prf_LeaderboardView", replacing one already shown.
  static void present(kip::Engine& engine, const kip::LeaderboardPage& page);
  // Fills the view's lines (present() calls it).
  void fill(const kip::LeaderboardPage& page);
  // What the view says of one of the player's scores, broken into lines of at most `width`
  // characters at spaces (a longer word stands on a line of its own).
  static std::string postWords(const kip::LeaderboardPost& post, std::size_t width);

 private:
  void fillRecent(const kip::LeaderboardPage& page);

  int lines = 0;
  int posts = 0;
};
