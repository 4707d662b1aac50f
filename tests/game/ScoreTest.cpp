// The score and best-score texts, the stored best score, the multiplier with its indicators,
// and the lit-bomb bonus dialog.
#include <optional>

#include "game/flow/AppManager.h"
#include "game/flow/MusManager.h"
#include "game/player/MultipManage.h"
#include "game/player/UI_TextManager.h"
#include "platform/prefs/Preferences.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using playertest::GameHarness;

// A fragment of a scene's object list, without the enclosing brackets: each test adds the opening
// and either closes the array at once or goes on with a comma and more objects. The manager's two
// fields refer to the text objects by name, so a renamed object must be renamed in both places.
const char* const kScoreTexts = R"(
    {"name": "Score", "text": {"text": "", "ui": true}},
    {"name": "Best", "text": {"text": "", "ui": true}},
    {"name": "Texts", "components": [{"type": "UI_TextManager",
      "fields": {"TEXT_presentScore": "Score", "TEXT_bestScore": "Best"}}]})";

// The object must carry a text component, since text() is dereferenced unchecked.
std::string textOf(GameHarness& h, const std::string& name) { return h.object(name).text()->text; }

// ---------------------------------------------------------------- score text

struct FormatCase {
  // Wider than 32 bits, as the largest case, 9876543210, needs.
  long long score;
  const char* text;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of FormatCase; a
// failing case is then reported by its score.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.score; }

class ScoreFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ScoreFormat, PadsWithZerosToSixDigitsAndShowsLongerScoresInFull) {
  EXPECT_EQ(UI_TextManager::format(GetParam().score), GetParam().text);
}

// Six digits are a minimum, not a limit: 7 gains five zeros, 999999 none, and 1234567 keeps all
// seven digits.
INSTANTIATE_TEST_SUITE_P(Scores, ScoreFormat,
                         ::testing::Values(FormatCase{120, "000120"}, FormatCase{0, "000000"},
                                           FormatCase{7, "000007"}, FormatCase{999999, "999999"},
                                           FormatCase{1234567, "1234567"}, FormatCase{9876543210LL, "9876543210"}));

// ---------------------------------------------------------------- best score

struct BestCase {
  const char* name;
  bool withStore;
  // Empty means the key was never written, which is a different start from a stored 0.
  std::optional<int> stored;
  int score;
  const char* scoreText;
  const char* bestText;
  // Empty means the key must still be absent afterwards. Without a store this is not looked at.
  std::optional<int> storedAfter;
};
void PrintTo(const BestCase& c, std::ostream* os) { *os << c.name; }

class BestScore : public ::testing::TestWithParam<BestCase> {};

TEST_P(BestScore, TheCreationShowsBothTextsAndKeepsTheHigherScore) {
  const BestCase& c = GetParam();
  GameHarness h;
  // Declared outside the branch because the engine is handed a pointer to it and uses it while the
  // scene runs.
  std::optional<kip::Preferences> prefs;
  if (c.withStore) {
    prefs.emplace(kip::Preferences::open(kiptest::freshDir("prefs")));
    if (c.stored) prefs->setInt("TopScore", *c.stored);
    h.engine.setPreferences(&*prefs);
  }
  // Static, so it can be set before the scene exists; the first draw then already finds this
  // score.
  UI_TextManager::presScre = c.score;
  UI_TextManager::chckScreDisplay = true;  // left over: the creation drops it and draws anyway
  h.loadScene(std::string(R"({"objects": [)") + kScoreTexts + "]}");
  h.runFrames(1);
  EXPECT_FALSE(UI_TextManager::chckScreDisplay);
  EXPECT_EQ(textOf(h, "Score"), c.scoreText);
  EXPECT_EQ(textOf(h, "Best"), c.bestText);
  if (prefs) {
    // An assertion, so a missing key ends the test here before its value is read.
    ASSERT_EQ(prefs->hasKey("TopScore"), c.storedAfter.has_value());
    if (c.storedAfter) {
      EXPECT_EQ(prefs->getInt("TopScore"), *c.storedAfter);
    }
  }
}

// A stored 500 outlasts a score of 300 but gives way to 510. A score of 0 does not beat an absent
// best, so no key is created. With no store the best text stays at 000000 even for a score of 50.
INSTANTIATE_TEST_SUITE_P(
    Stores, BestScore,
    ::testing::Values(BestCase{"NeverStored", true, std::nullopt, 50, "000050", "000050", 50},
                      BestCase{"LowerThanStored", true, 500, 300, "000300", "000500", 500},
                      BestCase{"HigherThanStored", true, 500, 510, "000510", "000510", 510},
                      BestCase{"ZeroNeverStored", true, std::nullopt, 0, "000000", "000000", std::nullopt},
                      BestCase{"NoStore", false, std::nullopt, 50, "000050", "000000", std::nullopt}),
    playertest::caseName<BestCase>);

TEST(BestScore, TheTextsChangeOnlyOnARefreshRequest) {
  GameHarness h;
  auto prefs = kip::Preferences::open(kiptest::freshDir("prefs"));
  prefs.setInt("TopScore", 500);
  h.engine.setPreferences(&prefs);
  UI_TextManager::presScre = 300;
  h.loadScene(std::string(R"({"objects": [)") + kScoreTexts + "]}");
  h.runFrames(1);

  UI_TextManager::presScre = 510;
  // The score is now above the stored 500, yet neither the texts nor the store may follow until a
  // refresh is requested.
  h.runFrames(2);
  EXPECT_EQ(textOf(h, "Score"), "000300") << "no request, no redraw";
  EXPECT_EQ(prefs.getInt("TopScore"), 500);

  // One request serves everything: both texts are redrawn, the new best is stored and the flag is
  // dropped again.
  UI_TextManager::chckScreDisplay = true;
  h.runFrames(1);
  EXPECT_FALSE(UI_TextManager::chckScreDisplay);
  EXPECT_EQ(textOf(h, "Score"), "000510");
  EXPECT_EQ(textOf(h, "Best"), "000510");
  EXPECT_EQ(prefs.getInt("TopScore"), 510);
}

// ---------------------------------------------------------------- multiplier

class Multiplier : public ::testing::Test {
 protected:
  void SetUp() override {
    MultipManage::ChkMultip = true;  // requests left over from an earlier stage are dropped
    MultipManage::restMultip = true;
    MultipManage::currMultip = 3;
    // The indicators start out the wrong way round, One hidden and the other two shown, so the
    // first check passes only if the creation sets all three.
    h.loadScene(R"({"objects": [
      {"name": "One", "active": false}, {"name": "Two"}, {"name": "Three"},
      {"name": "Multiplier", "components": [{"type": "MultipManage",
        "fields": {"Txt_TimesOne": "One", "Txt_TimesTwo": "Two", "Txt_TimesThree": "Three"}}]}
    ]})");
    h.runFrames(1);
  }
  // The multiplier after a frame, and which indicator is the only one shown.
  void expectShowing(int multiplier) {
    EXPECT_EQ(MultipManage::currMultip, multiplier);
    EXPECT_EQ(h.object("One").activeSelf(), multiplier == 1);
    EXPECT_EQ(h.object("Two").activeSelf(), multiplier == 2);
    EXPECT_EQ(h.object("Three").activeSelf(), multiplier == 3);
  }
  // Raises the request as a coin would and checks that one frame uses it up, so a later frame
  // cannot step the multiplier again.
  void coin() {
    MultipManage::ChkMultip = true;
    h.runFrames(1);
    EXPECT_FALSE(MultipManage::ChkMultip);
  }
  // GoogleTest builds a new fixture, and so a new harness, for each test, but the static
  // multiplier fields carry over; SetUp therefore gives them known values.
  GameHarness h;
};

TEST_F(Multiplier, StartsAtOneAndEachCoinStepsItUpToThree) {
  EXPECT_FALSE(MultipManage::ChkMultip);
  EXPECT_FALSE(MultipManage::restMultip);
  expectShowing(1);
  coin();
  expectShowing(2);
  coin();
  expectShowing(3);
  // Hidden by hand because the multiplier cannot rise past 3: only the indicator's return shows
  // that the fourth coin was handled.
  h.object("Three").setActive(false);
  coin();
  expectShowing(3);  // a coin at the top shows the ×3 indicator again
}

TEST_F(Multiplier, ADeathPutsItBackToOneAlsoAfterACoinInTheSameFrame) {
  coin();
  coin();
  // Two coins have brought the multiplier to 3, so the reset has to drop two steps at once.
  MultipManage::restMultip = true;
  h.runFrames(1);
  EXPECT_FALSE(MultipManage::restMultip);
  expectShowing(1);

  coin();
  // The multiplier stands at 2 here. Handling the reset first and the coin after it would end at
  // 2, so the expected 1 shows that the reset has the last word.
  MultipManage::ChkMultip = true;
  MultipManage::restMultip = true;
  h.runFrames(1);
  expectShowing(1);
}

// ---------------------------------------------------------------- lit-bomb bonus

TEST(LitBombBonus, PaysTenPerLitBombWhenTheDialogIsSwitchedOn) {
  GameHarness h;
  UI_TextManager::presScre = 1000;
  AppManager::freBmbCnt = 11;
  // The text begins with a comma to continue the object list of kScoreTexts, which puts the score
  // display in the same scene as the dialog. The dialog starts inactive, so the load itself must
  // not pay.
  h.loadScene(std::string(R"({"objects": [)") + kScoreTexts + R"(,
    {"name": "Dialog", "active": false, "components": [{"type": "FreBmbDialogue",
      "fields": {"Txt0": "Count", "Txt1": "Bare", "Txt2": "Points"}}],
     "children": [
      {"name": "Count", "text": {"text": "", "ui": true}},
      {"name": "Bare", "text": {"text": "", "ui": true}},
      {"name": "Points", "text": {"text": "", "ui": true}}]}
  ]})");
  h.runFrames(3);
  EXPECT_EQ(UI_TextManager::presScre, 1000) << "nothing is paid while the dialog is off";
  EXPECT_FALSE(MusManager::Sta_freBmbBnsMusic);

  h.object("Dialog").setActive(true);
  // A single frame has to cover the whole chain: 11 × 10 = 110 is added to 1000, the dialog's
  // lines are filled in, the music flag is raised and the score text is redrawn.
  h.runFrames(1);
  EXPECT_EQ(textOf(h, "Count"), "11 lit bombs × 10 = 110") << "one line says what it pays";
  EXPECT_EQ(textOf(h, "Bare"), "+110");
  EXPECT_EQ(textOf(h, "Points"), "added to your score");
  EXPECT_EQ(UI_TextManager::presScre, 1110);
  EXPECT_TRUE(MusManager::Sta_freBmbBnsMusic);
  EXPECT_EQ(textOf(h, "Score"), "001110") << "the score display served the refresh request";

  // Once per stage: switching the dialog off and on again pays nothing more.
  h.object("Dialog").setActive(false);
  // A frame with the dialog off, so that the next activation is a real second one.
  h.runFrames(1);
  h.object("Dialog").setActive(true);
  h.runFrames(1);
  // A second payment would have made this 1220.
  EXPECT_EQ(UI_TextManager::presScre, 1110);
}

}  // namespace
