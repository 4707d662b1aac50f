// Input scripts: every verb of a good script, when events come due, and bad lines named by
// file and line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/input/InputScript.h"

namespace {

// One event as a line, to compare whole scripts at once.
std::string show(const kip::InputEvent& e) {
  // The default stream format drops trailing zeros, so a time written 0.50 shows as 0.5. The
  // source line comes first, so a reordered event still shows where it was written.
  std::ostringstream s;
  s << e.line << ": " << e.time << " " << e.verb << " (" << e.position.x << "," << e.position.y << ") x" << e.taps;
  for (const auto& n : e.names) s << " " << n;
  return s.str();
}

TEST(InputScriptParse, ReadsEveryVerbAndKeepsScriptOrderAmongEqualTimes) {
  const std::string text =
      "# a comment line\n"
      "0.5 press 100 200\n"
      "\n"
      "0.25 move 10.5 -3   # trailing comment\n"
      "  0.5   release 110 210\n"
      "1 press2\n"
      "1 release2\n"
      "2 touch-begin 960 540\n"
      "2 touch-begin 960 540 2\n"
      "2.1 touch-move 970 540\n"
      "2.2 touch-end 980 540\n"
      "2.3 touch-cancel\n"
      "3 key-down Escape\n"
      "3 key-up e\n"
      "4 click BtnPause\n"
      "5 warp Player 1.5 -2\n"
      "6 call Manager AppManager SpnPlyr\n"
      "7 focus-lost\n"
      "7.5 focus-gained\n";
  std::string error;
  auto script = kip::InputScript::parse(text, "s.txt", error);
  // Stops the test here on failure, because the loop below reads through the optional.
  ASSERT_TRUE(script.has_value()) << error;
  std::vector<std::string> got;
  for (const auto& e : script->events()) got.push_back(show(e));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "4: 0.25 move (10.5,-3) x1",
                     "2: 0.5 press (100,200) x1",
                     "5: 0.5 release (110,210) x1",
                     "6: 1 press2 (0,0) x1",
                     "7: 1 release2 (0,0) x1",
                     "8: 2 touch-begin (960,540) x1",
                     "9: 2 touch-begin (960,540) x2",
                     "10: 2.1 touch-move (970,540) x1",
                     "11: 2.2 touch-end (980,540) x1",
                     "12: 2.3 touch-cancel (0,0) x1",
                     "13: 3 key-down (0,0) x1 Escape",
                     "14: 3 key-up (0,0) x1 e",
                     "15: 4 click (0,0) x1 BtnPause",
                     "16: 5 warp (1.5,-2) x1 Player",
                     "17: 6 call (0,0) x1 Manager AppManager SpnPlyr",
                     "18: 7 focus-lost (0,0) x1",
                     "19: 7.5 focus-gained (0,0) x1",
                 }));
}

// An event applies in the first frame that starts at or after its time, even when the sum of
// frame durations lands a hair short of it.
TEST(InputScriptTake, EventsComeDueInTheFirstFrameStartingAtOrAfterTheirTime) {
  std::string error;
  // The lines are out of time order on purpose: take() must still hand over the move at 0 first.
  auto script = kip::InputScript::parse("1 press 0 0\n1.01 release 0 0\n0 move 5 5\n", "s.txt", error);
  ASSERT_TRUE(script.has_value()) << error;
  std::vector<std::pair<int, std::string>> taken;
  double start = 0;
  // Frame 60 starts at about 1.0 and frame 61 at about 1.0167, so 1.01 is due in frame 61. The
  // last of the 70 frames starts near 1.15, past every event, and each event must be handed over
  // once although take() is called every frame.
  for (int frame = 0; frame < 70; ++frame, start += 1.0 / 60.0)
    for (const auto& e : script->take(start)) taken.emplace_back(frame, e.verb);
  EXPECT_EQ(taken, (std::vector<std::pair<int, std::string>>{{0, "move"}, {60, "press"}, {61, "release"}}));
  EXPECT_TRUE(script->done());
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The mention is a piece of the expected message, not the whole of it.
struct BadLine {
  const char* name;
  const char* line;
  const char* mentions;
};

// Most mentions include the quotes, so the message must quote the offending words themselves. A
// bad position is quoted as a pair: "left 2" for move, and "1 up" for warp, without the object's
// name.
const BadLine kBadLines[] = {
    {"TimeNotANumber", "soon press 1 2", "\"soon\""},
    {"TimeNegative", "-1 press 1 2", "\"-1\""},
    {"TimeNotFinite", "inf press 1 2", "\"inf\""},
    {"TimePastAnyRun", "1e300 press 1 2", "from 0 to 1000000, found \"1e300\""},
    {"TimeWithoutVerb", "2.5", "verb"},
    {"UnknownVerb", "1 jump 1 2", "\"jump\""},
    {"TooFewArguments", "1 press 1", "\"press\" takes 2 arguments, found 1"},
    {"TooManyArguments", "1 press2 4", "\"press2\" takes 0 arguments, found 1"},
    {"KeyWithoutName", "1 key-down", "\"key-down\" takes 1 argument, found 0"},
    {"CallMissingOperation", "1 call Manager AppManager", "\"call\" takes 3 arguments, found 2"},
    {"PositionNotANumber", "1 move left 2", "\"left 2\""},
    {"WarpPositionNotANumber", "1 warp Player 1 up", "\"1 up\""},
    {"TapCountZero", "1 touch-begin 1 2 0", "\"0\""},
    {"TapCountFraction", "1 touch-begin 1 2 1.5", "\"1.5\""},
    {"TapCountAndMore", "1 touch-begin 1 2 1 1", "found 4"},
    // Numbers that parse but that no pointer or finger produces, and that would not fit the
    // input state's float and int.
    {"PositionFarOffScreen", "1 press 1e39 2", "too far off the screen"},
    {"WarpFarOffScreen", "1 warp Player 5 -200000", "too far off the screen"},
    {"TapCountHuge", "1 touch-begin 1 2 1e10", "\"1e10\""},
    // Bytes that would drive the terminal are shown, not sent.
    {"ControlBytesInAWord", "1 jump\x1b[2J", "\"jump\\x1b[2J\""},
};

class InputScriptBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(InputScriptBadLine, NamesFileAndLine) {
  // The bad line is always the fourth, after a comment, a good event and a blank line. The good
  // lines around it show that one bad line refuses the whole script.
  const std::string text = std::string("# header\n0 move 1 1\n\n") + GetParam().line + "\n5 press 1 1\n";
  std::string error;
  EXPECT_FALSE(kip::InputScript::parse(text, "demo.input", error).has_value());
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with file and line.
  EXPECT_EQ(error.rfind("demo.input:4: ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputScriptBadLine, ::testing::ValuesIn(kBadLines),
                         [](const ::testing::TestParamInfo<BadLine>& row) { return std::string(row.param.name); });

TEST(InputScriptLoad, MissingFileIsNamed) {
  std::string error;
  EXPECT_FALSE(kip::InputScript::load("/nonexistent/kip/demo.input", error).has_value());
  EXPECT_NE(error.find("/nonexistent/kip/demo.input"), std::string::npos) << error;
}

// /dev/zero never ends, so the loader has to stop at its size bound instead of reading until the
// end of the file. Both messages must begin with the path.
TEST(InputScriptLoad, AFolderOrAnEndlessFileIsRefusedNotReadForEver) {
  struct Case {
    const char* path;
    const char* mentions;
  };
  for (const Case& c : {Case{"/tmp", "is a folder"}, Case{"/dev/zero", "larger than 16 MB"}}) {
    std::string error;
    EXPECT_FALSE(kip::InputScript::load(c.path, error).has_value()) << c.path;
    EXPECT_EQ(error.rfind(c.path, 0), 0u) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

}  // namespace
