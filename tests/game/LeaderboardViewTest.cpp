// The leaderboard view the local client shows, through the engine: what it lists, how it closes,
// that it keeps taps from reaching the scene beneath; and the whole way from the splash scene's
// sign-in through a stage's game over to the board opened from the title.
#include "game/services/LeaderboardView.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/flow/AppManager.h"
#include "game/flow/MuteTgl.h"
#include "game/player/UI_TextManager.h"
#include "game/services/PlyrName.h"
#include "game/services/Leaderboard_Google.h"
#include "platform/services/LeaderboardStore.h"
#include "tests/game/ServicesKit.h"

namespace {

using servicestest::kNoon;
using servicestest::ServicesHarness;
constexpr double kDt = 1.0 / 60.0;

// A title-like scene: the posting instance with the board button, the name field, and a rating
// button where the view's panel will be.
const char* const kTitleObjects = R"(
  {"name": "BoardButton", "position": [0, 0.2, 0], "image": {"size": [4, 0.9]},
   "button": {"size": [4, 0.9], "target": "Leaderboard", "component": "Leaderboard_Google", "operation": "OnShowLeaderBoard"}},
  {"name": "NameField", "position": [0, 1.6, 0], "image": {"size": [3.6, 0.6]},
   "button": {"size": [3.6, 0.6], "component": "PlyrName", "operation": "Edit"},
   "components": [{"type": "PlyrName", "fields": {"nmeTxt": "NameText"}}],
   "children": [{"name": "NameText", "text": {"text": "", "ui": true}}]},
  {"name": "RateBtn", "position": [0, 1.0, 0], "image": {"size": [4, 0.9]},
   "button": {"size": [4, 0.9], "component": "RateButton", "operation": "buttonPress"},
   "components": [{"type": "RateButton"}]})";

// A tap at logical pixels (x, y): pressed in one frame, released in the next.
void tap(ServicesHarness& h, float x, float y) {
  h.engine.input().pressPrimary({x, y});
  h.runFrames(1);
  h.engine.input().releasePrimary({x, y});
  h.runFrames(1);
}

void key(ServicesHarness& h, const std::string& name) {
  h.engine.input().keyDown(name);
  h.runFrames(1);
  h.engine.input().keyUp(name);
}

kip::Object* view(ServicesHarness& h) { return h.engine.findByName("LeaderboardView"); }

// The view's lines as "RANK NAME SCORE DATE", a trailing " *" on the player's own.
std::vector<std::string> lines(ServicesHarness& h) {
  std::vector<std::string> out;
  kip::Object* v = view(h);
  if (!v) return out;
  for (kip::Object* row : v->children()) {
    if (row->name() != "LbRow") continue;
    std::string line;
    for (std::size_t i = 0; i < row->children().size(); ++i) line += (i ? " " : "") + row->children()[i]->text()->text;
    if (row->color() && row->color()->a > 0) line += " *";
    out.push_back(line);
  }
  return out;
}

void addScores(ServicesHarness& h, std::initializer_list<std::pair<const char*, std::int64_t>> scores) {
  kip::LeaderboardStore store = kip::LeaderboardStore::open(h.dir);
  int day = 0;
  for (const auto& [player, score] : scores) store.add({leaderboard_world_ranking, player, score, kNoon - 86400 * ++day});
}

TEST(LeaderboardView, ListsTheBestOfEachPlayerAndTheOwnLineBelowTheTop) {
  ServicesHarness h;
  addScores(h, {{"A", 900}, {"B", 800}, {"C", 700}, {"D", 600}, {"E", 500}, {"F", 400}, {"G", 300},
                {"H", 200}, {"I", 150}, {"J", 120}, {"K", 110}, {"Player", 40}, {"Player", 90}});
  h.makeClient();
  h.signIn();
  h.loadScene(h.sceneWith(false, kTitleObjects));
  h.runFrames(1);
  ASSERT_TRUE(h.engine.clickButton(h.object("BoardButton")));
  EXPECT_EQ(view(h), nullptr) << "the view comes with the answer, not inside the request";
  h.runFrames(1);
  ASSERT_NE(view(h), nullptr);
  const std::vector<std::string> shown = lines(h);
  ASSERT_EQ(shown.size(), 12u);
  EXPECT_EQ(shown[0], "1 A 000900 2026-01-09");
  EXPECT_EQ(shown[9], "10 J 000120 2025-12-31");
  EXPECT_EQ(shown[10], " ...  ");
  EXPECT_EQ(shown[11], "12 Player 000090 2025-12-28 *");
  EXPECT_FALSE(h.object("LbEmpty").activeSelf());

  // Asked again: one view, the newer.
  h.engine.clickButton(h.object("BoardButton"));
  h.runFrames(2);
  int views = 0;
  for (kip::Object* o : h.engine.objects()) views += o->name() == "LeaderboardView";
  EXPECT_EQ(views, 1);
}

TEST(LeaderboardView, AnEmptyBoardSaysSoAndNothingShowsBeforeActivation) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(false, kTitleObjects));
  h.runFrames(1);
  h.engine.clickButton(h.object("BoardButton"));
  h.runFrames(2);
  EXPECT_EQ(view(h), nullptr) << "the client is not active yet";

  h.client->activate();  // active, nobody signed in: the local board still shows
  h.engine.clickButton(h.object("BoardButton"));
  h.runFrames(1);
  ASSERT_NE(view(h), nullptr);
  EXPECT_TRUE(lines(h).empty());
  EXPECT_TRUE(h.object("LbEmpty").activeSelf());
}

// The words under each of the player's latest scores, broken to fit the side panel.
TEST(LeaderboardView, SaysWhatBecameOfAScoreInLinesThatFit) {
  using State = kip::LeaderboardPost::State;
  const struct {
    State state;
    const char* reason;
    std::size_t width;
    const char* words;
  } cases[] = {
      {State::Waiting, "", 18, "waiting to be sent"},
      {State::Waiting, "", 17, "waiting to be\nsent"},
      {State::Waiting, "", 10, "waiting to\nbe sent"},
      {State::Checking, "", 17, "checking\u2026"},
      {State::Refused, "", 17, "refused"},
      {State::Refused, "update the game", 17, "refused: update\nthe game"},
      {State::Refused, "the replay ends with another score", 17, "refused: the\nreplay ends with\nanother score"},
      // A word longer than a line stands alone rather than being cut.
      {State::Refused, "unreadable-recording-data here", 8, "refused:\nunreadable-recording-data\nhere"},
      {State::Refused, "  spaced   out  ", 17, "refused: spaced\nout"},
  };
  for (const auto& c : cases) {
    const kip::LeaderboardPost post{123, c.state, c.reason};
    EXPECT_EQ(LeaderboardView::postWords(post, c.width), c.words) << c.reason << " at " << c.width;
  }
}

// The side panel of the player's latest scores: absent when there are none, else one block per
// score (its score, its words in its state's colour) from the top down, and never past the
// panel's foot: scores that would not fit are left out whole.
TEST(LeaderboardView, ListsThePlayersLatestScoresBesideTheTopAsFarAsThePanelHolds) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(false, kTitleObjects));
  h.runFrames(1);
  kip::LeaderboardPage page;
  page.top.push_back({1, "A", 500, "", false});
  LeaderboardView::present(h.engine, page);
  ASSERT_NE(view(h), nullptr);
  EXPECT_EQ(h.engine.findByName("LbRecent"), nullptr) << "no panel without scores to tell of";
  EXPECT_EQ(lines(h), std::vector<std::string>{"1 A 000500 "});

  using State = kip::LeaderboardPost::State;
  const std::string longReason = "the recording was made for other stage data: update the game";
  page.recent = {{42, State::Waiting, ""}, {41, State::Checking, ""}, {40, State::Refused, longReason},
                 {39, State::Refused, longReason}, {38, State::Refused, longReason}, {37, State::Checking, ""}};
  LeaderboardView::present(h.engine, page);
  kip::Object* panel = h.engine.findByName("LbRecent");
  ASSERT_NE(panel, nullptr);
  auto* shown = view(h)->getComponent<LeaderboardView>();
  ASSERT_NE(shown, nullptr);
  std::vector<std::string> blocks;
  float lowest = 1e9f;
  for (kip::Object* block : panel->children()) {
    if (block->name() != "LbPost") continue;
    std::string text;
    for (kip::Object* c : block->children()) {
      text += (text.empty() ? "" : " | ") + c->text()->text;
      const float lines = 1.0f + static_cast<float>(std::count(c->text()->text.begin(), c->text()->text.end(), '\n'));
      lowest = std::min(lowest, c->position().y - shown->wordsLine * (lines - 1.0f) / 2.0f);
      if (c->name() == "LbPostWords" && text.rfind("000042", 0) == 0) {
        EXPECT_EQ(c->color(), shown->waitingColor) << text;
      }
      if (c->name() == "LbPostWords" && text.rfind("000041", 0) == 0) {
        EXPECT_EQ(c->color(), shown->checkingColor) << text;
      }
      if (c->name() == "LbPostWords" && text.rfind("000040", 0) == 0) {
        EXPECT_EQ(c->color(), shown->refusedColor) << text;
      }
    }
    blocks.push_back(text);
  }
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_LT(blocks.size(), page.recent.size()) << "six blocks, three of four lines, do not fit one panel";
  EXPECT_EQ(blocks[0], "000042 | waiting to be\nsent");
  EXPECT_EQ(blocks[1], "000041 | checking\u2026");
  EXPECT_EQ(blocks[2], "000040 | " + LeaderboardView::postWords(page.recent[2], static_cast<std::size_t>(shown->wrapAt)));
  EXPECT_GE(lowest, shown->recentBottom) << "a line of words below the panel's foot";
  EXPECT_EQ(lines(h), std::vector<std::string>{"1 A 000500 "}) << "the top is as before";
}

struct CloseCase {
  const char* name;
  std::function<void(ServicesHarness&)> act;
  bool closes;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class LeaderboardViewClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(LeaderboardViewClose, ClosesByItsButtonOutsideItsPanelOrEscapeAndNothingReachesTheScene) {
  ServicesHarness h;
  h.signIn();
  h.loadScene(h.sceneWith(false, kTitleObjects));
  h.runFrames(1);
  h.engine.clickButton(h.object("BoardButton"));
  h.runFrames(1);
  ASSERT_NE(view(h), nullptr);
  GetParam().act(h);
  h.runFrames(1);
  EXPECT_EQ(view(h) != nullptr, !GetParam().closes);
  EXPECT_FALSE(h.prefs.hasKey("PlayCounter")) << "the rating button under the view was not pressed";
  EXPECT_TRUE(h.events("url").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeaderboardViewClose,
    ::testing::Values(CloseCase{"CloseButtonByMouse", [](ServicesHarness& h) { tap(h, 960, 155); }, true},
                      CloseCase{"CloseButtonByTouch",
                                [](ServicesHarness& h) {
                                  h.engine.input().touchBegin({960, 155}, 1);
                                  h.runFrames(1);
                                  h.engine.input().touchEnd({960, 155});
                                  h.runFrames(1);
                                },
                                true},
                      CloseCase{"TapOutsideThePanel", [](ServicesHarness& h) { tap(h, 60, 60); }, true},
                      CloseCase{"Escape", [](ServicesHarness& h) { key(h, "Escape"); }, true},
                      // Over the rating button of the scene beneath.
                      CloseCase{"TapOnThePanel", [](ServicesHarness& h) { tap(h, 960, 640); }, false}),
    playertest::caseName<CloseCase>);

// On the title the sound switch listens for "m": while a name is typed, it is a letter of the name.
TEST(PlayerNameOnTheTitle, TypingAnMDoesNotSwitchTheSoundOff) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(false, std::string(kTitleObjects) + R"(,
    {"name": "SoundSwitch", "components": [{"type": "MuteTgl", "fields": {"sndOnIcn": null, "sndOffIcn": null, "SFX_ButtonPress": null}}]})"));
  h.runFrames(1);
  h.engine.clickButton(h.object("NameField"));
  for (const char* k : {"Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "m", "i", "a"})
    key(h, k);
  EXPECT_EQ(h.object("NameText").text()->text, "MIA_");
  EXPECT_EQ(h.prefs.getInt(MuteTgl::kMutedKey, 0), 0) << "still on while typing";
  key(h, "Return");
  EXPECT_EQ(h.object("NameText").text()->text, "MIA");
  key(h, "m");
  EXPECT_EQ(h.prefs.getInt(MuteTgl::kMutedKey, 0), 1) << "the name kept, m switches the sound again";

  // Leaving the title in the middle of a name gives the keys back too.
  h.engine.clickButton(h.object("NameField"));
  h.runFrames(1);
  EXPECT_TRUE(PlyrName::nmeEdtng);
  h.loadScene(R"({"objects": [{"name": "SoundSwitch", "components": [{"type": "MuteTgl",
      "fields": {"sndOnIcn": null, "sndOffIcn": null, "SFX_ButtonPress": null}}]}]})");
  EXPECT_FALSE(PlyrName::nmeEdtng);
  key(h, "m");
  EXPECT_EQ(h.prefs.getInt(MuteTgl::kMutedKey, 0), 0);
}

TEST(LeaderboardFlow, FromTheSplashSignInThroughAGameOverToTheBoardOpenedFromTheTitle) {
  ServicesHarness h;
  h.loadScene(h.sceneWith(true));
  h.runThrough(4.5, kDt);

  // The title: the player types a name.
  h.loadScene(h.sceneWith(false, kTitleObjects));
  h.runFrames(1);
  h.engine.clickButton(h.object("NameField"));
  for (const char* k : {"Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "k", "i", "p"})
    key(h, k);
  EXPECT_EQ(h.object("NameText").text()->text, "KIP_");
  key(h, "Return");
  EXPECT_EQ(h.object("NameText").text()->text, "KIP");

  // Stage1: three bombs, then an enemy on Kip with the last life.
  std::string error;
  ASSERT_TRUE(h.engine.loadSceneNow("Stage1", error)) << error;
  h.runUntil(h.engine.time() + 3.5, kDt);
  kip::Object* kip = h.engine.findWithTag("Player");
  ASSERT_NE(kip, nullptr);
  for (int i = 0; i < 3; ++i) {
    kip::Object* bomb = h.engine.findWithTag("CurrentFreBmb");
    ASSERT_NE(bomb, nullptr);
    h.engine.teleport(*kip, bomb->position());
    h.runFrames(2);
  }
  const int score = UI_TextManager::presScre;
  EXPECT_GT(score, 0);
  AppManager::lfeCnt = 1;
  ASSERT_NE(h.engine.instantiate("Prf_EnmyHomer", kip->position()), nullptr);
  h.runFrames(10);
  EXPECT_EQ(AppManager::lfeCnt, 0);

  // Back on the title, the board.
  h.loadScene(h.sceneWith(false, kTitleObjects));
  h.runFrames(1);
  h.engine.clickButton(h.object("BoardButton"));
  h.runFrames(1);
  EXPECT_EQ(lines(h), (std::vector<std::string>{"1 KIP " + UI_TextManager::format(score) + " 2026-01-10 *"}));

  // The trace tells the story.
  std::vector<std::string> story;
  for (const auto& line : h.traceLines()) {
    const auto e = nlohmann::json::parse(line);
    const std::string ev = e["ev"];
    if (ev == "signin") story.push_back("signin " + e["ok"].dump());
    else if (ev == "post") story.push_back("post " + e["score"].dump() + " " + e["sent"].dump());
    else if (ev == "log") story.push_back("log '" + e["text"].get<std::string>() + "'");
    else if (ev == "create" && e["template"] == "Prf_LeaderboardView") story.push_back("view");
  }
  EXPECT_EQ(story, (std::vector<std::string>{"signin true", "post " + std::to_string(score) + " true", "log ''", "view"}));
  EXPECT_EQ(h.prefs.getInt("TopScore"), score);
}

}  // namespace
