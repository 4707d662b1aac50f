// Runs of the real `kip` that an attacker or a careless user could make endless, blocking or
// silently lossy: templates that make themselves, files that are no files, outputs that cannot be
// written, command lines that mean something else. Each ends bounded (status 0) or with status 2
// and one line naming what is wrong, and nothing it should not touch is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

namespace fs = std::filesystem;
using apptest::Result;
using apptest::runKip;
using apptest::slurp;

// Each run that used to hang or grow without end fails here in a minute, not never.
const std::string kKip = std::string("timeout 60 ") + KIP_BINARY;

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

void expectRefused(const Result& r, const std::string& args, const std::string& mentions) {
  EXPECT_EQ(r.status, 2) << args << " said: " << r.out;
  EXPECT_NE(r.out.find(mentions), std::string::npos) << args << " said: " << r.out;
  EXPECT_EQ(lines(r.out), 1) << args << " said: " << r.out;
}

// Runs a shell command line as it stands (standard error into `out`, standard output wherever
// the command line sends it).
Result runShell(const std::string& command) {
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) r.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// A copy of the game with its assets, to lay broken files beside it.
struct GameCopy {
  explicit GameCopy(const fs::path& where) : dir(where) {
    fs::copy_file(KIP_BINARY, dir / "kip");
    fs::copy(fs::path(KIP_SOURCE_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
  }
  void write(const std::string& file, const std::string& text) const { std::ofstream(dir / "assets" / file) << text; }
  Result run(const std::string& args) const { return runKip(args + " --data " + (dir / "data").string(), kip()); }
  std::string kip() const { return "timeout 60 " + (dir / "kip").string(); }
  fs::path dir;
};

TEST(HardenedRun, ATemplateThatNamesItselfIsRefusedWhenTheSceneLoads) {
  const auto dir = kiptest::freshDir("self");
  struct Case {
    const char* what;
    const char* file;  // the template file laid down
    const char* text;
    const char* args;
    const char* mentions;
  } cases[] = {
      {"a spawner that drops more of itself", "templates/Prf_Self.json",
       R"({"name": "Self", "components": [{"type": "SbxDemo", "fields": {"crate": "Prf_Self", "dropEvery": 0.1}}]})",
       "--headless --seconds 15 --scene SelfMade",
       R"(assets/templates/Prf_Self.json: object "Self": field "SbxDemo.crate": names its own template "Prf_Self")"},
      {"a player that brings a stage manager spawning the player",
       "templates/Prfb_plyr.json",
       R"({"name": "Kip", "tag": "Player", "children": [{"name": "Mgr", "components": [{"type": "AppManager", "fields": {"Prfb_plyr": "Prfb_plyr"}}]}]})",
       "--headless --seconds 15 --scene Stage1",
       R"(assets/templates/Prfb_plyr.json: object "Kip/Mgr": field "AppManager.Prfb_plyr": names its own template)"},
      // The title's attract mode plays a stage by itself after 20 idle seconds: that stage's
      // load is refused, and the run with it, instead of a demo that never ends.
      {"the attract mode's player", "templates/Prfb_plyr.json",
       R"({"name": "Kip", "tag": "Player", "children": [{"name": "Mgr", "components": [{"type": "AppManager", "fields": {"Prfb_plyr": "Prfb_plyr"}}]}]})",
       "--headless --seconds 25 --scene Tite", "names its own template \"Prfb_plyr\""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copyDir = dir / std::to_string(index++);
    fs::create_directories(copyDir);
    const GameCopy game(copyDir);
    game.write(c.file, c.text);
    game.write("scenes/SelfMade.json",
               R"({"objects": [{"name": "Demo", "components": [{"type": "SbxDemo", "fields": {"crate": "Prf_Self"}}]}]})");
    expectRefused(game.run(c.args), c.args, c.mentions);
  }
}

TEST(HardenedRun, CreationInPlayStopsAtItsLimitWithOneWarningAndTheRunEnds) {
  const auto dir = kiptest::freshDir("runaway");
  const GameCopy game(dir);
  // Two templates that drop each other, four a second each: twice as many every quarter second.
  game.write("templates/Prf_PingA.json",
             R"({"name": "PingA", "components": [{"type": "SbxDemo", "fields": {"crate": "Prf_PingB", "dropEvery": 0.25, "crateLife": 1000}}]})");
  game.write("templates/Prf_PingB.json",
             R"({"name": "PingB", "components": [{"type": "SbxDemo", "fields": {"crate": "Prf_PingA", "dropEvery": 0.25, "crateLife": 1000}}]})");
  game.write("scenes/PingPong.json",
             R"({"objects": [{"name": "Demo", "components": [{"type": "SbxDemo", "fields": {"crate": "Prf_PingA", "dropEvery": 0.25}}]}]})");
  // The sandbox with 500 crate droppers: bodies made in play pile up until their limit.
  std::string droppers;
  for (int i = 0; i < 500; ++i)
    droppers += std::string(i ? "," : "") + R"({"name": "Demo)" + std::to_string(i) +
                R"(", "components": [{"type": "SbxDemo", "fields": {"crate": "Prf_SbxCrate", "dropEvery": 0.5, "crateLife": 30}}]})";
  game.write("scenes/Crowd.json", R"({"objects": [{"name": "Floor", "position": [0, -5.2, 10], "scale": [19.2, 1, 1],
     "body": {"type": "static"}, "colliders": [{"shape": "box", "size": [1, 1]}]}, )" + droppers + "]}");
  struct Case {
    const char* scene;
    const char* limit;
    const char* made;  // the name of the objects made in play, in the dump
    int most;
  } cases[] = {
      {"PingPong", "the scene holds 5000 objects made in play, as many as it may", "\"name\": \"Ping", 5000},
      {"Crowd", "the scene holds 256 bodies made in play, as many as it may", "\"name\": \"Crate\"", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    const fs::path dump = dir / (std::string(c.scene) + ".json");
    const std::string args = std::string("--headless --seconds 20 --scene ") + c.scene + " --dump " + dump.string();
    const Result r = game.run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines(r.out), 1) << r.out;
    EXPECT_NE(r.out.find(c.limit), std::string::npos) << r.out;
    // The run went on to its end, holding what the limit allows and no more.
    const std::string objects = slurp(dump);
    int made = 0;
    for (std::size_t at = objects.find(c.made); at != std::string::npos; at = objects.find(c.made, at + 1)) ++made;
    EXPECT_GT(made, c.most / 2);
    EXPECT_LE(made, c.most);
  }
}

// What play makes and takes away again never counts against the limits: the sandbox drops a crate
// every 1.5 s and takes it 4 s later, a thousand crates in a long run, never more than three at once.
TEST(HardenedRun, ObjectsThatComeAndGoNeverReachTheLimits) {
  const auto dir = kiptest::freshDir("churn");
  const fs::path dump = dir / "dump.json";
  const Result r = runKip("--headless --scene Sandbox --seconds 1500 --dump " + dump.string() + " --data " +
                              (dir / "data").string(),
                          kKip);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "") << "no limit reached";
  EXPECT_NE(slurp(dump).find("\"dropped\": 1000"), std::string::npos) << "the crates were made";
}

TEST(HardenedRun, AReplayOfWhatIsNoPlainFileOrTooLargeIsRefused) {
  const auto dir = kiptest::freshDir("replay");
  const fs::path fifo = dir / "fifo.rec";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "folder.rec");
  // Larger than any recording (a sparse file: no disk is spent on it).
  const fs::path huge = dir / "huge.rec";
  std::ofstream(huge).close();
  fs::resize_file(huge, 65u << 20);
  // No run makes a frame longer than a second: frames of 1e308 s would add up to no clock at all.
  const fs::path longFrame = dir / "long-frame.rec";
  std::ofstream(longFrame) << "recording 1\nseed 1\nscene Stage1\nclock 0\n0 frame 1\n1 frame 1e308\n";
  const std::string data = " --data " + (dir / "data").string();
  const std::pair<std::string, std::string> cases[] = {
      {longFrame.string(), "long-frame.rec:6: \"frame\" takes the frame's length in seconds, a number above 0 and at most 1"},
      {"/dev/zero", "/dev/zero: not a plain file, so not a recording"},
      {fifo.string(), "fifo.rec: not a plain file, so not a recording"},
      {(dir / "folder.rec").string(), "folder.rec: not a plain file, so not a recording"},
      {huge.string(), "huge.rec: the recording is larger than 64 MB"},
      {(dir / "missing.rec").string(), "missing.rec: cannot read the recording"},
  };
  for (const auto& [file, mentions] : cases) {
    const std::string args = "--headless --replay " + file + data;
    expectRefused(runKip(args, kKip), args, mentions);
  }
  // A long recording, larger than an input script may be (16 MB), still plays.
  const fs::path longOne = dir / "long.rec";
  {
    std::ofstream out(longOne);
    out << "recording 1\nseed 1\nscene Stage1\nclock 1767225600\n";
    const std::string note = "# " + std::string(1000, '.') + "\n";
    for (int i = 0; i < 20000; ++i) out << note;
    double start = 0;
    for (int i = 0; i < 60; ++i, start += 0.015625) out << start << " frame 0.015625\n";
  }
  ASSERT_GT(fs::file_size(longOne), 16u << 20);
  const Result r = runKip("--headless --replay " + longOne.string() + data, kKip);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(HardenedRun, StoresThatAreNoFilesLeaveTheGameRunningOnMemory) {
  const auto dir = kiptest::freshDir("stores");
  const fs::path data = dir / "data";
  fs::create_directories(data);
  ASSERT_EQ(mkfifo((data / "prefs.sqlite").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((data / "leaderboards.sqlite").c_str(), 0600), 0);
  const fs::path trace = dir / "t.jsonl";
  const Result r = runKip("--headless --scene Stage1 --seconds 2 --data " + data.string() + " --trace " + trace.string(), kKip);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(lines(r.out), 2) << "one line for each store: " << r.out;
  EXPECT_NE(r.out.find("preferences: '" + (data / "prefs.sqlite").string() + "' is a FIFO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("leaderboards: '" + (data / "leaderboards.sqlite").string() + "' is a FIFO"), std::string::npos)
      << r.out;
  EXPECT_NE(slurp(trace).find("\"ev\":\"scene\""), std::string::npos);
  EXPECT_EQ(fs::status(data / "prefs.sqlite").type(), fs::file_type::fifo);
}

TEST(HardenedRun, ADataFolderThatIsNoFolderIsOneLine) {
  const auto dir = kiptest::freshDir("data");
  const fs::path file = dir / "a-file";
  std::ofstream(file) << "mine";
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/null", "--data /dev/null: not a folder"},
      {file.string(), "--data " + file.string() + ": not a folder"},
      {(file / "inside").string(), "--data " + (file / "inside").string() + ": not a folder (" + file.string() + " is not one)"},
  };
  for (const auto& [data, mentions] : cases)
    for (const std::string more : {"", " --board http://127.0.0.1:9"}) {
      const std::string args = "--headless --scene Stage1 --seconds 1 --data " + data + more;
      expectRefused(runKip(args, kKip), args, mentions);
    }
  EXPECT_EQ(slurp(file), "mine");
}

TEST(HardenedRun, OutputsThatDoNotReachTheirFileExitWithOneLine) {
  const auto dir = kiptest::freshDir("full");
  const std::string data = " --data " + (dir / "data").string();
  // Stage8's path follower (seed 2) writes its log every physics step.
  const std::pair<std::string, std::string> cases[] = {
      {"--headless --scene Stage1 --seconds 1 --record /dev/full", "/dev/full: the recording could not be written whole"},
      {"--headless --scene Stage8 --seed 2 --seconds 16 --log /dev/full", "--log /dev/full: could not be written whole"},
      {"--headless --scene Stage8 --seed 2 --seconds 16 --log - >/dev/full", "--log -: could not be written whole"},
      {"--headless --scene Stage1 --seconds 1 --trace - >/dev/full", "--trace -: could not be written whole"},
      {"--check-stage Stage1 >/dev/full", "--check-stage: its list could not be written whole to standard output"},
  };
  for (const auto& [args, mentions] : cases) {
    // Standard error into the pipe first, then standard output where the case sends it.
    const std::string outputs = args.find('>') == std::string::npos ? args : args.substr(0, args.find('>'));
    const std::string redirect = args.find('>') == std::string::npos ? "" : args.substr(args.find('>'));
    expectRefused(runShell(kKip + " " + outputs + data + " 2>&1 " + redirect), args, mentions);
  }
  // The same to a file that can be written ends normally.
  const Result r = runKip("--headless --scene Stage8 --seed 2 --seconds 16 --log " + (dir / "log").string() + data, kKip);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_GT(lines(slurp(dir / "log")), 10);
}

TEST(HardenedRun, ARecordingWhosePathHoldsANewlineReadsBack) {
  const auto dir = kiptest::freshDir("newline");
  const std::string rec = "\"$(printf '" + (dir / "my\\nrun.rec").string() + "')\"";
  const std::string script = (dir / "play.input").string();
  std::ofstream(script) << "0.5 press 900 300\n0.7 release 950 500\n";
  const Result made = runKip("--headless --scene Stage1 --seconds 2 --input " + script + " --record " + rec + " --trace " +
                                 (dir / "t1").string() + " --data " + (dir / "d1").string(),
                             kKip);
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(fs::exists(dir / "my\nrun.rec"));
  const Result played = runKip("--headless --replay " + rec + " --trace " + (dir / "t2").string() + " --data " +
                                   (dir / "d2").string(),
                               kKip);
  EXPECT_EQ(played.status, 0) << played.out;
  EXPECT_GT(lines(slurp(dir / "t1")), 10);
  EXPECT_TRUE(slurp(dir / "t1") == slurp(dir / "t2")) << "the replay plays the recorded game";
}

TEST(HardenedRun, AScreenshotPastTheEndIsRefusedBeforeAnythingIsWritten) {
  const auto dir = kiptest::freshDir("late");
  const fs::path trace = dir / "t.jsonl", dump = dir / "d.json";
  std::ofstream(trace) << "kept\n";
  std::ofstream(dump) << "kept\n";
  const std::string outputs = " --trace " + trace.string() + " --dump " + dump.string() + " --screenshot " +
                              (dir / "s.png").string() + " --data " + (dir / "data").string();
  // A short recording to replay: its last frame starts at 0.5 s.
  const fs::path rec = dir / "short.rec";
  {
    std::ofstream out(rec);
    out << "recording 1\nseed 1\nscene Stage1\nclock 1767225600\n";
    double start = 0;
    for (int i = 0; i < 33; ++i, start += 0.015625) out << start << " frame 0.015625\n";
  }
  const std::pair<std::string, std::string> cases[] = {
      {"--headless --scene Stage1 --seconds 1 --at 2", "--at 2 is past the end of the run"},
      {"--headless --scene Stage1 --frames 60 --dt 0.01 --at 0.6", "--at 0.6 is past the end of the run"},
      {"--headless --replay " + rec.string() + " --at 0.6", "--at 0.6 is past the end of the run"},
  };
  for (const auto& [args, mentions] : cases) {
    expectRefused(runKip(args + outputs, kKip), args, mentions);
    EXPECT_EQ(slurp(trace), "kept\n") << args;
    EXPECT_EQ(slurp(dump), "kept\n") << args;
  }
  // Within the run, the same shots are taken.
  for (const std::string& args : {std::string("--headless --scene Stage1 --frames 60 --dt 0.01 --at 0.59"),
                                  "--headless --replay " + rec.string() + " --at 0.5"}) {
    const Result r = runKip(args + outputs, kKip);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    EXPECT_GT(fs::file_size(dir / "s.png"), 1000u) << args;
    fs::remove(dir / "s.png");
  }
}

TEST(HardenedRun, ARecordingsSceneThatCannotBePlayedIsNamedWithItsLine) {
  const auto dir = kiptest::freshDir("scene");
  const fs::path rec = dir / "bad.rec";
  std::ofstream(rec) << "# made by hand\nrecording 1\nseed 1\nscene NoSuchStage\nclock 0\n0 frame 0.016\n";
  const std::string args = "--headless --replay " + rec.string() + " --data " + (dir / "data").string();
  expectRefused(runKip(args, kKip), args,
                rec.string() + ":4: the recording's scene \"NoSuchStage\" cannot be played (assets/scenes/NoSuchStage.json: no such scene)");
}

TEST(HardenedRun, AnOptionWhereAValueBelongsIsABadCommandLine) {
  const auto dir = kiptest::freshDir("values");
  const std::pair<std::string, std::string> cases[] = {
      {"--headless --trace --version", "--trace needs a value, found the option \"--version\""},
      {"--headless --dump --help", "--dump needs a value, found the option \"--help\""},
      {"--headless --input --headless", "--input needs a value, found the option \"--headless\""},
      {"--record --seconds 3", "--record needs a value, found the option \"--seconds\""},
  };
  for (const auto& [args, mentions] : cases) {
    // Run where a file named after the option would land.
    expectRefused(runShell("cd " + dir.string() + " && " + kKip + " " + args + " 2>&1"), args, mentions);
  }
  EXPECT_TRUE(fs::is_empty(dir)) << "no file named after an option";
  // A value that only starts with one dash is still a value.
  const Result r = runKip("--headless --scene Stage1 --seconds 0.1 --trace - --data " + (dir / "data").string(), kKip);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"ev\":\"scene\""), std::string::npos);
}

}  // namespace
