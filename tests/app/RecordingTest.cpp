// Recorded games: a windowed game, with its real frame times, recorded and replayed headless gives
// the same trace byte for byte; so does an autoplayed one; a broken recording is refused with one
// line naming the file, the line and the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "app/Recording.h"
#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

using apptest::runKip;
using apptest::slurp;

// Records `args` (the run's trace into t1), replays it headless (t2), compares the traces and
// hands back the recording.
std::string recordAndReplay(const std::filesystem::path& dir, const std::string& args) {
  const auto rec = dir / "game.rec";
  const auto r1 = runKip(args + " --record " + rec.string() + " --trace " + (dir / "t1").string() + " --data " +
                         (dir / "d1").string());
  EXPECT_EQ(r1.status, 0) << r1.out;
  const auto r2 = runKip("--replay " + rec.string() + " --headless --trace " + (dir / "t2").string() + " --data " +
                         (dir / "d2").string());
  EXPECT_EQ(r2.status, 0) << r2.out;
  const std::string t1 = slurp(dir / "t1"), t2 = slurp(dir / "t2");
  EXPECT_GT(std::count(t1.begin(), t1.end(), '\n'), 100) << "a game worth the name was recorded";
  EXPECT_TRUE(t1 == t2) << "the replay's trace differs from the game's";
  return slurp(rec);
}

// The window's game steps in fixed frames out of the real time gone by, so how many frames a run
// of it holds depends on the clock: only a recording brings it back. Its frames all have the one
// fixed length, which is what keeps a long game's recording small (runs of frames on one line).
// The script drags, touches and warps Kip once in play.
TEST(Recording, AWindowedScriptedGameReplaysHeadlessByteForByte) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);  // the window the recorded game opens: no display needed
  const auto dir = kiptest::freshDir("rec-windowed");
  std::ofstream(dir / "play.input") << "3.40 press 960 500\n3.45 move 1100 600\n3.50 release 1250 700\n"
                                       "4.20 touch-begin 900 400\n4.25 touch-move 800 450\n4.30 touch-end 700 560\n"
                                       "5.00 warp Player 160 90\n";
  const std::string recording = recordAndReplay(dir, "--scene Stage1 --seconds 6 --input " + (dir / "play.input").string());
  std::istringstream lines(recording);
  std::set<std::string> lengths, verbs;
  int frames = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string time, verb, arg;
    words >> time >> verb >> arg;
    if (verb == "frame") {
      ++frames;
      lengths.insert(arg);
    } else if (verb == "frames") {
      std::string length;
      words >> length;
      frames += std::stoi(arg);
      lengths.insert(length);
    } else if (!time.empty() && std::isdigit(static_cast<unsigned char>(time[0]))) {
      verbs.insert(verb);
    }
  }
  EXPECT_GT(frames, 100);
  EXPECT_EQ(lengths, std::set<std::string>{"0.016666666666666666"}) << "the window steps in fixed frames";
  EXPECT_LT(std::count(recording.begin(), recording.end(), '\n'), frames / 2) << "runs of frames share a line";
  for (const char* v : {"press", "move", "release", "touch-begin", "touch-move", "touch-end", "warp"})
    EXPECT_EQ(verbs.count(v), 1u) << v << " is missing from the recording";
  std::filesystem::remove_all(dir);
}

TEST(Recording, AnAutoplayedGameReplaysByteForByte) {
  const auto dir = kiptest::freshDir("rec-autoplay");
  const std::string recording = recordAndReplay(dir, "--headless --autoplay --scene Stage2 --seed 9 --seconds 25");
  EXPECT_NE(recording.find(" release "), std::string::npos) << "the autoplay's drags are in the recording";
  std::filesystem::remove_all(dir);
}

// The attract mode's autoplay feeds its presses as the game's own input: the recording holds only
// the player's touch that ends it, and the replay plays the demo again by itself.
TEST(Recording, AnAttractModeReplaysByteForByteWithOnlyThePlayersInputRecorded) {
  const auto dir = kiptest::freshDir("rec-attract");
  std::ofstream(dir / "touch.input") << "30 touch-begin 700 300\n30.1 touch-end 700 300\n";
  const std::string recording =
      recordAndReplay(dir, "--headless --scene Tite --seconds 32 --input " + (dir / "touch.input").string());
  EXPECT_NE(slurp(dir / "t1").find("\"name\":\"AttrctMde.onAttrct\",\"value\":true"), std::string::npos);
  std::istringstream lines(recording);
  std::vector<std::string> events;
  for (std::string line; std::getline(lines, line);)
    if (line.find(" frame ") == std::string::npos && line.find(" frames ") == std::string::npos && !line.empty() &&
        std::isdigit(static_cast<unsigned char>(line[0])))
      events.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(events, (std::vector<std::string>{"touch-begin 700 300 1", "touch-end 700 300"}));
  std::filesystem::remove_all(dir);
}

struct BadRecording {
  const char* name;
  const char* text;
  int line;
  const char* says;
};
void PrintTo(const BadRecording& c, std::ostream* os) { *os << c.name; }

class BrokenRecording : public ::testing::TestWithParam<BadRecording> {};

constexpr const char* kHead = "recording 1\nseed 4\nscene Stage1\nclock 1767225600\n";

TEST_P(BrokenRecording, IsRefusedWithOneLineNamingFileLineAndFault) {
  const BadRecording& c = GetParam();
  const auto dir = kiptest::freshDir(std::string("bad-") + c.name);
  const auto file = dir / "game.rec";
  std::ofstream(file, std::ios::binary) << c.text;
  const auto r = runKip("--replay " + file.string() + " --headless --data " + (dir / "d").string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_NE(r.out.find("kip: " + file.string() + ":" + std::to_string(c.line) + ": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenRecording,
    ::testing::Values(
        BadRecording{"AnInputScript", "0.5 press 100 100\n", 1, "not a kip recording"},
        BadRecording{"AnotherFormat", "# made elsewhere\nrecording 7\n", 2, "format \"7\""},
        BadRecording{"NegativeSeed", "recording 1\nseed -3\n", 2, "seed must be a whole number"},
        BadRecording{"NoClock", "recording 1\nseed 4\nscene Stage1\n0 frame 0.02\n", 4, "lacks its \"clock\""},
        BadRecording{"HeadAfterFrames", "recording 1\nseed 4\nscene Stage1\nclock 0\n0 frame 0.02\nseed 5\n", 6,
                     "belongs in the head"},
        BadRecording{"ZeroFrame", "recording 1\nseed 4\nscene Stage1\nclock 0\n0 frame 0\n", 5, "above 0"},
        BadRecording{"EventOffItsFrame", "recording 1\nseed 4\nscene Stage1\nclock 0\n0 frame 0.5\n0.25 press 1 1\n0.5 frame 0.5\n",
                     6, "not the start of its frame"},
        BadRecording{"UnknownVerb", "recording 1\nseed 4\nscene Stage1\nclock 0\n0 hop 1 1\n0 frame 0.5\n", 5,
                     "unknown verb \"hop\""},
        BadRecording{"EventAfterTheLastFrame", "recording 1\nseed 4\nscene Stage1\nclock 0\n0 frame 0.5\n0.5 press 1 1\n", 6,
                     "after the last frame"}),
    [](const ::testing::TestParamInfo<BadRecording>& p) { return std::string(p.param.name); });

TEST(Recording, AMissingRecordingAndAReplayWithOtherInputAreRefused) {
  const auto missing = runKip("--replay /nonexistent/game.rec --headless");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("/nonexistent/game.rec: cannot read the recording"), std::string::npos) << missing.out;
  for (const char* extra : {"--autoplay", "--input x.input", "--seed 3", "--scene Stage2", "--record y.rec"}) {
    const auto r = runKip(std::string("--replay game.rec --headless ") + extra);
    EXPECT_EQ(r.status, 2) << extra;
    EXPECT_NE(r.out.find("--replay FILE plays the recording alone"), std::string::npos) << extra << ": " << r.out;
  }
}

// A page learns its data's hash and its player after the first frames: the in-memory recording
// is given them, and reads as if it had had them from the start (its frames kept, its seal over
// the new text), also after a restart gave it a later game's head; a recording on disk keeps the
// head it wrote.
TEST(Recording, AnInMemoryRecordingGivenItsHashAndPlayerLaterReadsAsIfItHadThemFromTheStart) {
  app::RecordingHead head;
  head.seed = 7;
  head.scene = "Stage1";
  head.clock = 1767225600;
  head.version = "0.1.0";
  head.player = "-";
  const double dt = 1.0 / 60.0;
  // Frames `from` to `to` of one game: each starts where the one before ended; the third is longer.
  auto play = [dt](app::Recorder& rec, int from, int to, double origin) {
    double at = origin;
    for (int i = 0; i < to; ++i) {
      const double length = i == 2 ? 0.02 : dt;
      if (i >= from) rec.frame(at, length);
      at += length;
    }
  };
  app::RecordingHead begun = head;  // a later game's, as a restart gives it
  begun.scene = "Stage2";
  begun.clocks = std::make_pair(8.25, 8.5);
  begun.flags = {{"AppManager.lfeCnt", "3"}};
  struct Case {
    const char* what;
    bool restarted;
  };
  for (const Case c : {Case{"from the run's start", false}, Case{"after a restart", true}}) {
    SCOPED_TRACE(c.what);
    app::RecordingHead first = c.restarted ? begun : head;
    std::unique_ptr<app::Recorder> rec = app::Recorder::inMemory(head);
    // A game that began later runs on from the unscaled time it began at.
    const double origin = c.restarted ? begun.clocks->second : 0.0;
    if (c.restarted) {
      play(*rec, 0, 2, 0.0);
      rec->restart(begun);
    }
    play(*rec, 0, 3, origin);
    rec->amendHead("5f0c2a9e13b4d871", "42");
    play(*rec, 3, 4, origin);
    const std::string text = rec->snapshot();

    std::string error;
    const std::optional<app::Recording> read = app::Recording::parse(text, "game.rec", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->data, "5f0c2a9e13b4d871");
    EXPECT_EQ(read->player, "42");
    EXPECT_EQ(read->scene, first.scene);
    EXPECT_EQ(read->clocks.has_value(), c.restarted);
    ASSERT_EQ(read->frames.size(), 4u) << text;
    EXPECT_EQ(read->frames[2].dt, 0.02);
    EXPECT_TRUE(read->sealed) << "the end line's hash is over the new head";

    // The same recording with that head from the start reads the same, byte for byte.
    first.data = "5f0c2a9e13b4d871";
    first.player = "42";
    std::unique_ptr<app::Recorder> fromStart = app::Recorder::inMemory(first);
    play(*fromStart, 0, 4, origin);
    EXPECT_EQ(fromStart->snapshot(), text);
  }

  const std::filesystem::path dir = kiptest::freshDir("recording-head");
  std::string openError;
  head.data = "0000000000000001";
  std::unique_ptr<app::Recorder> onDisk = app::Recorder::open((dir / "game.rec").string(), head, openError);
  ASSERT_TRUE(onDisk) << openError;
  onDisk->amendHead("0000000000000002", "42");
  onDisk->finish();
  EXPECT_NE(slurp(dir / "game.rec").find("data 0000000000000001\n"), std::string::npos);
  EXPECT_NE(onDisk->snapshot().find("data 0000000000000001\n"), std::string::npos);
}

}  // namespace
