// A provider made when first needed: nothing made (no store opened) before that, then the same
// answers in the same frames as the provider itself gives, and a maker that gives none leaves a
// game without services rather than a crash.
#include "platform/services/LaterGameServices.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/services/ServicesTestKit.h"

namespace kip {
namespace {

namespace fs = std::filesystem;
using servicestest::ScratchDir;

class LaterProvider : public ScratchDir {
 protected:
  // A local provider over its own folder, counting how often it is made.
  LaterGameServices::Maker localIn(const fs::path& dir) {
    return [this, dir]() -> std::unique_ptr<GameServices> {
      ++makes;
      return std::make_unique<LocalGameServices>(servicestest::headlessOptions(dir));
    };
  }
  int makes = 0;
};

// One game's calls, in frames (each ends with its delivery), and every answer and page heard.
std::vector<std::string> playOneGame(GameServices& client) {
  std::vector<std::string> heard;
  auto note = [&heard](const std::string& what) { return [&heard, what](bool ok) { heard.push_back(what + ":" + (ok ? "1" : "0")); }; };
  client.setPresenter([&heard](const LeaderboardPage& page) {
    heard.push_back("view:" + page.board + ":" + std::to_string(page.top.size()) + ":" +
                    (page.top.empty() ? "" : page.top[0].player + "=" + std::to_string(page.top[0].score)));
  });
  client.deliverAnswers();
  client.initialise(client.defaultConfiguration());
  client.activate();
  client.authenticate(note("signin"));
  heard.push_back(std::string("signed in at once:") + (client.isAuthenticated() ? "1" : "0"));
  client.deliverAnswers();
  auto* naming = dynamic_cast<PlayerNaming*>(&client);
  auto* placing = dynamic_cast<ScorePlacing*>(&client);
  if (!naming || !placing) return {"no naming or placing"};
  naming->setPlayerName("  Ada  ");
  heard.push_back("name:" + naming->playerName());
  client.reportScore(300, "B", note("report"));
  placing->placeOf(250, "B", [&heard](int place, int lines) { heard.push_back("place:" + std::to_string(place) + "/" + std::to_string(lines)); });
  client.showLeaderboard();
  client.deliverAnswers();
  return heard;
}

TEST_F(LaterProvider, NothingIsMadeBeforeItIsNeededAndThenItAnswersAsTheProviderItself) {
  const fs::path laterDir = root_ / "later";
  LaterGameServices later(localIn(laterDir), nullptr);
  // What a frame asks of every provider, and a presenter set at start-up, make nothing.
  later.setPresenter([](const LeaderboardPage&) {});
  for (int frame = 0; frame < 3; ++frame) later.deliverAnswers();
  EXPECT_EQ(makes, 0);
  EXPECT_FALSE(later.isMade());
  EXPECT_FALSE(fs::exists(laterDir)) << "no store opened before the provider is needed";

  LocalGameServices direct(servicestest::headlessOptions(root_ / "direct"));
  const std::vector<std::string> expected = playOneGame(direct);
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(playOneGame(later), expected);
  EXPECT_EQ(makes, 1);
  EXPECT_TRUE(later.isMade());
}

TEST_F(LaterProvider, EachFirstCallMakesItOnceAndMakeDoesAtTheLatest) {
  // Any call that needs the provider makes it; make() and later calls do not make it again.
  const std::vector<std::pair<const char*, std::function<void(LaterGameServices&)>>> firsts = {
      {"make", [](LaterGameServices& s) { s.make(); }},
      {"the name", [](LaterGameServices& s) { (void)s.playerName(); }},
      {"whether signed in", [](LaterGameServices& s) { (void)s.isAuthenticated(); }},
      {"a sign-in", [](LaterGameServices& s) { s.authenticate([](bool) {}); }},
      {"a place", [](LaterGameServices& s) { s.placeOf(1, "B", [](int, int) {}); }},
      {"the view", [](LaterGameServices& s) { s.showLeaderboard(); }},
  };
  int index = 0;
  for (const auto& [what, first] : firsts) {
    SCOPED_TRACE(what);
    makes = 0;
    GameServices* seen = nullptr;
    int told = 0;
    LaterGameServices later(localIn(root_ / std::to_string(index++)), [&](GameServices* made) {
      seen = made;
      ++told;
    });
    first(later);
    EXPECT_EQ(makes, 1);
    later.make();
    later.deliverAnswers();
    (void)later.playerName();
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(told, 1);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(seen, later.provider());
  }
}

TEST_F(LaterProvider, AMakerThatGivesNoneLeavesAGameWithoutServices) {
  int asked = 0;
  LaterGameServices later([&asked]() -> std::unique_ptr<GameServices> {
    ++asked;
    return nullptr;
  }, nullptr);
  bool answered = false;
  later.setPresenter([&answered](const LeaderboardPage&) { answered = true; });
  later.initialise(later.defaultConfiguration());
  later.activate();
  later.authenticate([&answered](bool) { answered = true; });
  later.reportScore(5, "B", [&answered](bool) { answered = true; });
  later.showLeaderboard();
  later.setPlayerName("Ada");
  later.placeOf(5, "B", [&answered](int, int) { answered = true; });
  later.deliverAnswers();
  EXPECT_EQ(asked, 1) << "asked once, not at every call";
  EXPECT_FALSE(later.isAuthenticated());
  EXPECT_EQ(later.playerName(), "");
  EXPECT_EQ(later.provider(), nullptr);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace kip
