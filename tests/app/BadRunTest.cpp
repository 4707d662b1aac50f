// Bad command lines, files and outputs, through the real `kip`: each run ends with status 2 and
// one line saying what is wrong, never with a crash, a hang or a lost output reported as done.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/KipRun.h"
#include "tests/support/EngineTestKit.h"

namespace {

namespace fs = std::filesystem;
using apptest::Result;
using apptest::runKip;
using apptest::slurp;

// A run that used to hang fails the test instead of holding up the suite.
const std::string kKip = std::string("timeout 60 ") + KIP_BINARY;

struct BadRun {
  std::string args;
  std::string mentions;
};

void expectRefused(const BadRun& c, const std::string& binary = kKip) {
  const Result r = runKip(c.args, binary);
  EXPECT_EQ(r.status, 2) << c.args << " said: " << r.out;
  EXPECT_NE(r.out.find(c.mentions), std::string::npos) << c.args << " said: " << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << " said: " << r.out;
}

TEST(BadRun, NumbersOfTheCommandLineOutsideWhatARunCanUse) {
  const auto dir = kiptest::freshDir("numbers");
  const std::string data = " --data " + dir.string();
  const BadRun cases[] = {
      {"--headless --dt 1e-300", "--dt: expected a number from 0.0001 to 1"},
      {"--headless --dt 1e20 --frames 1", "--dt"},
      {"--headless --dt 0", "--dt"},
      {"--headless --seconds 1e300", "--seconds: expected a number from 0 to 1000000"},
      {"--headless --screenshot x.png --at 1e300", "--at"},
      {"--headless --frames 100000000000", "--frames: expected a whole number from 0 to 100000000"},
      {"--headless --frames 99999999999999999999999", "--frames"},
      // Outside words are quoted with the bytes that would break the line shown as \xNN.
      {"--headless --scene \"$(printf 'Stage\\nOne')\"", "assets/scenes/Stage\\x0aOne.json: no such scene"},
      {"\"$(printf -- '--dt\\033[2J')\"", "unknown option \"--dt\\x1b[2J\""},
      // Scenes are named, never reached by a path.
      {"--headless --scene ../scenes/Stage1", "no such scene"},
  };
  for (const auto& c : cases) expectRefused({c.args + data, c.mentions});
}

TEST(BadRun, OutputsThatCannotBeWrittenOrWouldOverwriteAnotherFile) {
  const auto dir = kiptest::freshDir("outputs");
  const std::string run = "--headless --scene Stage1 --seconds 0.5 --data " + (dir / "data").string();
  const std::string script = (dir / "play.input").string();
  const std::string scriptText = "0.1 press 900 300\n0.2 release 950 500\n";
  std::ofstream(script) << scriptText;
  const std::string out = (dir / "out").string();
  const std::string stage = (dir / "stage.json").string();
  std::ofstream(stage) << "{}";
  fs::create_symlink("/dev/zero", dir / "zero.json");
  const BadRun cases[] = {
      {"--trace /dev/full", "--trace /dev/full: could not be written whole"},
      {"--dump /dev/full", "--dump /dev/full: could not be written whole"},
      {"--screenshot /dev/full --at 0.1", "/dev/full: cannot write PNG"},
      {"--input " + script + " --trace " + script, "--input and --trace name the same file"},
      {"--input " + script + " --dump " + (dir / "." / "play.input").string(), "--input and --dump name the same file"},
      {"--trace " + out + " --dump " + out, "--trace and --dump name the same file"},
      {"--dump " + out + " --screenshot " + out + " --at 0.1", "--dump and --screenshot name the same file"},
      {"--dump " + dir.string(), "--dump " + dir.string() + ": cannot write"},
      {"--log " + out + " --trace " + out, "--log and --trace name the same file"},
      {"--input " + script + " --record " + script, "--input and --record name the same file"},
      {"--check-stage " + stage + " --trace " + stage, "--check-stage and --trace name the same file"},
      // A stage file that never ends is refused, not read for ever.
      {"--check-stage " + (dir / "zero.json").string(), "zero.json: cannot read"},
  };
  for (const auto& c : cases) {
    expectRefused({run + " " + c.args, c.mentions});
    EXPECT_EQ(slurp(script), scriptText) << c.args;
    EXPECT_EQ(slurp(stage), "{}") << c.args;
  }
  // A screenshot that cannot be written is found out before the first frame: nothing was traced.
  expectRefused({run + " --trace " + out + " --screenshot " + (dir / "no/such/folder/x.png").string() + " --at 0.1",
                 "--screenshot " + (dir / "no/such/folder/x.png").string() + ": cannot write"});
  EXPECT_FALSE(fs::exists(out));
  // The same outputs to files that can be written end normally, each written whole.
  const Result r = runKip(run + " --input " + script + " --trace " + out + " --dump " + (dir / "dump.json").string() +
                          " --screenshot " + (dir / "shot.png").string() + " --at 0.1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(out).find("\"ev\":\"scene\""), std::string::npos);
  EXPECT_EQ(slurp(dir / "dump.json").back(), '\n');
  EXPECT_GT(fs::file_size(dir / "shot.png"), 1000u);
}

// Files a copy of the game finds beside itself, broken in ways that used to crash or hang it.
TEST(BadRun, ScenesAndTemplatesThatUsedToCrashOrHangTheGame) {
  const auto dir = kiptest::freshDir("files");
  fs::copy_file(KIP_BINARY, dir / "kip");
  fs::copy(fs::path(KIP_SOURCE_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
  const std::string kip = "timeout 60 " + (dir / "kip").string();
  auto scene = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / "assets/scenes" / (name + ".json")) << text;
  };
  std::string deep;
  for (int i = 0; i < 7000; ++i) deep += R"({"name": "N", "children": [)";
  deep += R"({"name": "Leaf"})";
  for (int i = 0; i < 7000; ++i) deep += "]}";
  scene("Deep", R"({"objects": [)" + deep + "]}");
  std::string many, piled;
  for (int i = 0; i < 5000; ++i) many += std::string(i ? "," : "") + R"({"name": "B"})";
  scene("Crowded", R"({"objects": [)" + many + "]}");
  for (int i = 0; i < 2000; ++i)
    piled += std::string(i ? "," : "") + R"({"name": "B", "body": {}, "colliders": [{"shape": "circle"}]})";
  scene("Piled", R"({"objects": [)" + piled + "]}");
  scene("HugeCircle", R"({"objects": [{"name": "Ball", "body": {}, "colliders": [{"shape": "circle", "radius": 2147483648}]}]})");
  scene("LongSprite", R"({"objects": [{"name": "Face", "sprite": {"name": ")" + std::string(4000, 'k') + R"("}}]})");
  scene("FineSteps", R"({"fixedStep": 0.001, "objects": [{"name": "Ball", "body": {}, "colliders": [{"shape": "circle"}]}]})");
  const std::string data = " --data " + (dir / "data").string();
  const BadRun cases[] = {
      {"--headless --frames 2 --scene Deep", "assets/scenes/Deep.json: values nested more than 100 deep"},
      {"--headless --frames 2 --scene Crowded", "assets/scenes/Crowded.json: object \"B\": more than 2000 objects"},
      {"--headless --frames 2 --scene Piled", "assets/scenes/Piled.json: object \"B\": field \"body\": more than 256 bodies"},
      {"--headless --frames 2 --scene HugeCircle", "object \"Ball\": after scaling and nesting, collider size"},
      {"--headless --frames 2 --scene LongSprite", "field \"sprite.name\": no sprite named \"kkkk"},
  };
  for (const auto& c : cases) expectRefused({c.args + data, c.mentions}, kip);

  // Huge frames of a fine physics step end: a frame takes a bounded number of physics steps.
  const Result steps = runKip("--headless --dt 1 --frames 3 --scene FineSteps" + data, kip);
  EXPECT_EQ(steps.status, 0) << steps.out;

  // A template the game only makes by name (the advert card) is checked when the scene loads.
  std::ofstream(dir / "assets/templates/Prf_AdvertCard.json") << R"({"name": "Card", "sprite": 3})";
  expectRefused({"--headless --frames 2 --scene Stage1" + data,
                 "assets/templates/Prf_AdvertCard.json: object \"Card\": field \"sprite\""},
                kip);
}

TEST(BadRun, NoSoundDeviceIsOneLineAndTheGameRunsOn) {
  // An ALSA device that is nowhere: ALSA and SDL each have their say, the player sees one line.
  const auto dir = kiptest::freshDir("nosound");
  // The device is looked for once the first frame is shown, and its failure told on a later
  // frame: the run lasts long enough for both.
  const Result r = runKip("--seconds 1.5 --data " + dir.string(),
                          "env SDL_AUDIODRIVER=alsa AUDIODEV=kip-no-such-device SDL_VIDEODRIVER=dummy " + kKip);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("kip: no sound device, the game runs without sound"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

}  // namespace
