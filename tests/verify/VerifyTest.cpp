// kip-verify: a real game's recording verifies to the score its game posted; every kind of forgery
// is refused with its reason in plain words; the replay runs fenced in and under its limits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "app/Recording.h"
#include "platform/random/Random.h"
#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::runKip;
using apptest::slurp;

struct Game {
  std::string recording;
  long long postedScore = -1;  // the last score the game posted (trace), -1 for none
  long long finalScore = 0;    // the score when the recording ends
};

// A game of real play: the autoplay on Stage1 for `seconds`, recorded, and the score it posted.
Game playAGame(const std::filesystem::path& dir, int seconds, int seed = 3) {
  const auto rec = dir / "game.rec";
  const auto r = runKip("--scene Stage1 --autoplay --headless --seed " + std::to_string(seed) + " --seconds " +
                        std::to_string(seconds) + " --record " + rec.string() + " --trace " + (dir / "trace").string() +
                        " --data " + (dir / "play-data").string());
  EXPECT_EQ(r.status, 0) << r.out;
  Game g;
  g.recording = slurp(rec);
  std::istringstream lines(slurp(dir / "trace"));
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["ev"] == "post") g.postedScore = j["score"].get<long long>();
    if (j["ev"] == "flag" && j["name"] == "UI_TextManager.presScre") g.finalScore = j["value"].get<long long>();
  }
  return g;
}

struct Answer {
  int status = -1;
  nlohmann::json verdict;
  std::string out;
};

Answer verify(const std::filesystem::path& dir, const std::string& recording, const std::string& args = "") {
  const auto file = dir / "posted.rec";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << recording;
  const auto r = runKip(args + " " + file.string(), KIP_VERIFY_BINARY);
  Answer run;
  run.status = r.status;
  run.out = r.out;
  // The verdict is the last line; what kip-verify says on standard error comes before it.
  const auto end = r.out.find_last_not_of('\n');
  const auto start = r.out.rfind('\n', end);
  const std::string last = r.out.substr(start == std::string::npos ? 0 : start + 1);
  run.verdict = nlohmann::json::parse(last, nullptr, false);
  return run;
}

// The recording with its end line written again for what it now holds: an edit made by someone
// who knows the format, which the hash alone cannot catch.
std::string reseal(std::string text) {
  const auto end = text.rfind("\nend ");
  if (end != std::string::npos) text.erase(end + 1);
  std::string error;
  // The frame count as the reader counts it, without the end line.
  const auto rec = app::Recording::parse(text, "x", error);
  const std::size_t frames = rec ? rec->frames.size() : 0;
  return text + "end " + std::to_string(frames) + " " + app::hashText(app::hashMore(app::kHashStart, text)) + "\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Verify, ARealGamesRecordingVerifiesToTheScoreItPosted) {
  const auto dir = kiptest::freshDir("verify-real");
  // Long enough for the autoplay to clear Stage1, which posts the score at the clear.
  const Game g = playAGame(dir, 70);
  ASSERT_GT(g.postedScore, 0) << "the game cleared the stage and posted a score";
  ASSERT_GE(g.finalScore, g.postedScore);
  const Answer r = verify(dir, g.recording, "--score " + std::to_string(g.finalScore) + " --player -");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.verdict["verdict"], "verified") << r.out;
  EXPECT_EQ(r.verdict["score"], g.finalScore);
  EXPECT_EQ(r.verdict["version"], KIP_VERSION);
  EXPECT_EQ(r.verdict["frames"], 70 * 60);
  EXPECT_EQ(r.verdict["data"].get<std::string>().size(), 16u);
  std::filesystem::remove_all(dir);
}

struct Forgery {
  const char* name;
  std::function<std::string(const std::string&)> edit;
  std::function<std::string(long long score)> args;  // the claim posted with it
  const char* says;
};
void PrintTo(const Forgery& f, std::ostream* os) { *os << f.name; }

std::string claim(long long score) { return "--score " + std::to_string(score) + " --player -"; }

class ForgedGame : public ::testing::TestWithParam<Forgery> {};

TEST_P(ForgedGame, IsRefusedWithItsReason) {
  const Forgery& f = GetParam();
  const auto dir = kiptest::freshDir(std::string("verify-") + f.name);
  const Game g = playAGame(dir, 20);
  ASSERT_GT(g.finalScore, 0) << "the autoplay took a bomb";
  const Answer r = verify(dir, f.edit(g.recording), f.args(g.finalScore));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.verdict["verdict"], "refused") << r.out;
  EXPECT_NE(r.verdict.value("reason", "").find(f.says), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

// Each is 20 s of autoplay on Stage1, posted with the score it ends with unless the forgery is the
// claim itself: so every refusal below comes from the check it names.
INSTANTIATE_TEST_SUITE_P(
    Forgeries, ForgedGame,
    ::testing::Values(
        Forgery{"NoRecording", [](const std::string&) { return std::string(); }, claim, "no recording"},
        Forgery{"ForgedScore", [](const std::string& rec) { return rec; },
                [](long long s) { return claim(s + 5000); }, "ends with the score"},
        Forgery{"EditedInput",
                [](const std::string& rec) { return replaced(rec, " release ", " move 10 10\n0 release "); }, claim,
                "edited after the game wrote it"},
        Forgery{"StartsAtALaterStage",
                // A game begins at the title or at Stage1; opening Stage4 straight away is a test
                // aid, even with the end line made to match.
                [](const std::string& rec) { return reseal(replaced(rec, "scene Stage1", "scene Stage4")); }, claim,
                "does not start at the start of a game"},
        Forgery{"Truncated", [](const std::string& rec) { return rec.substr(0, rec.rfind("\nend ") + 1); }, claim,
                "cut short"},
        Forgery{"Foreign", [](const std::string&) { return std::string("0.5 press 100 100\n1 release 200 200\n"); },
                claim, "not a kip recording"},
        Forgery{"AnotherVersion",
                [](const std::string& rec) { return reseal(replaced(rec, "version " KIP_VERSION, "version 0.0.1")); },
                claim, "update the game"},
        Forgery{"OtherStageData",
                [](const std::string& rec) {
                  const auto at = rec.find("data ") + 5;
                  std::string s = rec;
                  s.replace(at, 16, "0123456789abcdef");
                  return reseal(s);
                },
                claim, "other stage data: update the game"},
        Forgery{"AnotherPlayers", [](const std::string& rec) { return reseal(replaced(rec, "player -", "player 7")); },
                [](long long s) { return "--score " + std::to_string(s) + " --player 42"; }, "another player"},
        Forgery{"TestAid",
                [](const std::string& rec) {
                  const auto at = rec.find(" frames ");
                  const auto lineStart = rec.rfind('\n', at) + 1;
                  const std::string time = rec.substr(lineStart, at - lineStart);
                  return reseal(rec.substr(0, lineStart) + time + " warp Player 960 540\n" + rec.substr(lineStart));
                },
                claim, "test aid (warp)"},
        Forgery{"OldFormat",
                [](const std::string&) {
                  return std::string("recording 1\nseed 4\nscene Stage1\nclock 1767225600\n0 frame 0.02\n");
                },
                claim, "names no game version"}),
    [](const ::testing::TestParamInfo<Forgery>& p) { return std::string(p.param.name); });

// The recording's hash catches a change by someone who does not know the format; one who does
// and seals it again still cannot make the replay reach a score the play did not.
TEST(Verify, AResealedRecordingWithAnotherDragEndsWithItsOwnScoreNotTheClaimed) {
  const auto dir = kiptest::freshDir("verify-resealed-drag");
  const Game g = playAGame(dir, 70);
  ASSERT_GT(g.finalScore, 0);
  // Every drag of the game let go at the screen's corner: Kip flies elsewhere.
  std::string edited;
  std::istringstream lines(g.recording);
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find(" release "); at != std::string::npos) line = line.substr(0, at) + " release 0 0";
    edited += line + "\n";
  }
  const Answer r = verify(dir, reseal(edited), claim(g.finalScore));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.verdict.value("reason", "").find("ends with the score"), std::string::npos) << r.out;
  EXPECT_NE(r.verdict["score"], g.finalScore);
  std::filesystem::remove_all(dir);
}

// A game that began later in its run names the state it began in. The same game, told that it
// began with its own seed's random numbers at time 0, plays exactly as before; told that it began
// with the multiplier at 3, it is no game anyone played.
TEST(Verify, AGameBegunLaterInItsRunMustBeginAsAGameDoes) {
  const auto dir = kiptest::freshDir("verify-begun-later");
  const Game g = playAGame(dir, 20);  // seed 3
  ASSERT_GT(g.finalScore, 0);
  const auto state = kip::Random(3).state();
  std::string begun = "random";
  for (std::uint64_t w : state.words) begun += " " + std::to_string(w);
  begun += "\ntime 0 0\n";
  const auto withHead = [&](const std::string& flags) {
    return reseal(replaced(g.recording, "clock 1767225600\n", "clock 1767225600\n" + begun + flags));
  };
  const Answer same = verify(dir, withHead("flag MultipManage.currMultip 1\nflag AppManager.lfeCnt 0\n"), claim(g.finalScore));
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_EQ(same.verdict["score"], g.finalScore);
  const Answer forged = verify(dir, withHead("flag MultipManage.currMultip 3\n"), claim(g.finalScore));
  EXPECT_EQ(forged.status, 1) << forged.out;
  EXPECT_NE(forged.verdict.value("reason", "").find("does not start at the start of a game (MultipManage.currMultip)"),
            std::string::npos)
      << forged.out;
  const Answer unknown = verify(dir, withHead("flag Nobody.knows 1\n"), claim(g.finalScore));
  EXPECT_NE(unknown.verdict.value("reason", "").find("update the game"), std::string::npos) << unknown.out;
  std::filesystem::remove_all(dir);
}

TEST(Verify, AReplayPastItsCpuLimitIsRefusedAndTheVerifierItselfEndsCleanly) {
  const auto dir = kiptest::freshDir("verify-cpu");
  // Two hours of play, in frames far shorter than any screen's: minutes of work for one second.
  const std::string head = "recording 2\nversion " KIP_VERSION "\ndata " + std::string(16, '0') +
                           "\nplayer -\nseed 1\nscene Stage1\nclock 1767225600\n0 frames 999999 0.0072\n";
  Game g = playAGame(dir, 1);
  const std::string data = g.recording.substr(g.recording.find("data ") + 5, 16);
  std::string text = replaced(head, std::string(16, '0'), data);
  const Answer r = verify(dir, reseal(text), "--cpu-seconds 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.verdict.value("reason", "").find("longer than its time limit"), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

TEST(Verify, TheReplayIsFencedOffTheNetworkOtherFilesAndOtherPrograms) {
  const auto dir = kiptest::freshDir("verify-fence");
  const auto r = runKip("--probe-fence", KIP_VERIFY_BINARY);
  const auto j = nlohmann::json::parse(r.out.substr(r.out.rfind('{')), nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  if (j["landlock"] != true) GTEST_SKIP() << "this kernel has no Landlock: only the limits and seccomp hold";
  // What the replay needs still works...
  EXPECT_EQ(j["readGameData"], true) << r.out;
  EXPECT_EQ(j["writeWorkFolder"], true) << r.out;
  // ...and nothing else does.
  for (const char* refused : {"openSocket", "readOtherFile", "writeOutsideWorkFolder", "runProgram"})
    EXPECT_EQ(j[refused], false) << refused << ": " << r.out;
  std::filesystem::remove_all(dir);
}

TEST(Verify, ABadCommandLineIsStatusTwoWithOneLine) {
  for (const char* args : {"", "--score x a.rec", "--cpu-seconds 0 a.rec", "--frobnicate a.rec"}) {
    const auto r = runKip(args, KIP_VERIFY_BINARY);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out.rfind("kip-verify: ", 0), 0u) << args << ": " << r.out;
  }
}

}  // namespace
