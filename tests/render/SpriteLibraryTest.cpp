// The .kpx pixel-art format: what a good file turns into, and what each kind of mistake says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/render/SpriteLibrary.h"

namespace kip {
namespace {

// Feeds small sprite texts and folders of .kpx files to a SpriteLibrary and checks the pixels,
// sizes and error messages that come out. Text goes in through addFromText under a given name, or
// through loadDirectory, which names each sprite after its file, and find returns the parsed image
// or null. Failure is held to one rule throughout: the call returns false, the error says where
// the trouble is, and the library gains nothing.
constexpr Rgba8 kClear{0, 0, 0, 0};
constexpr Rgba8 kInk{0x1a, 0x1a, 0x2e, 0xff};
constexpr Rgba8 kGlass{0xff, 0xff, 0xff, 0x80};

TEST(SpriteFormat, ParsesPaletteRowsCommentsAndPpu) {
  SpriteLibrary library;
  std::string error;
  // Packs the format's freedoms into one text: comments on their own line or after content, a CRLF
  // line end, mixed-case hex, and eight hex digits where the last two are alpha. A comment line
  // between rows is skipped, and a blank line is fine once the last row is done, though not
  // between two rows.
  const char* text =
      "# a little face\n"
      "\n"
      "ppu 8   # half the default\n"
      "palette\r\n"
      ". transparent\n"
      "k #1A1a2e      # ink, upper and lower case hex\n"
      "w #ffffff80\n"
      "\n"
      "rows\n"
      "..kk..\n"
      "# eyes next\n"
      ".kwwk.  # trailing comment\n"
      "\n";
  ASSERT_TRUE(library.addFromText("face", text, &error)) << error;
  const SpriteImage* face = library.find("face");
  // Fatal, since everything after it reads through the pointer.
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->name, "face");
  EXPECT_EQ(face->width(), 6);
  EXPECT_EQ(face->height(), 2);
  EXPECT_FLOAT_EQ(face->ppu, 8.0f);
  // Pixels divided by pixels per unit: 6 / 8 = 0.75 wide and 2 / 8 = 0.25 high.
  EXPECT_EQ(face->worldSize(), (Vec2{0.75f, 0.25f}));
  EXPECT_EQ(face->image.at(0, 0), kClear);
  // Coordinates are column then row, with row 0 the first one written: in "..kk.." column 2 is the
  // first ink pixel.
  EXPECT_EQ(face->image.at(2, 0), kInk);
  EXPECT_EQ(face->image.at(1, 1), kInk);
  // Column 2 of ".kwwk." is 'w', whose 80 at the end of #ffffff80 becomes the alpha.
  EXPECT_EQ(face->image.at(2, 1), kGlass);
  EXPECT_EQ(face->image.at(5, 1), kClear);
  EXPECT_EQ(library.find("nobody"), nullptr);
}

TEST(SpriteFormat, PpuDefaultsToSixteen) {
  SpriteLibrary library;
  std::string error;
  ASSERT_TRUE(library.addFromText("dot", "palette\nx #ff0000\nrows\nxx\n", &error)) << error;
  EXPECT_FLOAT_EQ(library.find("dot")->ppu, 16.0f);
  // Six hex digits leave out the alpha, which then becomes 255.
  EXPECT_EQ(library.find("dot")->image.at(1, 0), (Rgba8{255, 0, 0, 255}));
}

// One broken sprite text, the line the error must point to and a piece of what it must say.
struct BadSprite {
  // Also becomes the test's name, so it may hold only letters, digits and underscores and must
  // differ from case to case.
  const char* what;
  const char* text;
  // Counted from 1, with blank and comment lines included.
  int line;
  const char* says;
};

class SpriteFormatErrors : public testing::TestWithParam<BadSprite> {};

TEST_P(SpriteFormatErrors, NameTheLineAndTheMistake) {
  const BadSprite& bad = GetParam();
  SpriteLibrary library;
  std::string error;
  EXPECT_FALSE(library.addFromText("art", bad.text, &error));
  // rfind with position 0 can match only at the start, so this asks that the error begin with the
  // sprite's name and line, such as "art:5: ".
  EXPECT_EQ(error.rfind("art:" + std::to_string(bad.line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(bad.says), std::string::npos) << error;
  EXPECT_EQ(library.find("art"), nullptr) << "a bad sprite must not be half-added";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteFormatErrors,
    testing::Values(
        BadSprite{"RowLength", "palette\nx #000000\nrows\nxxx\nxx\n", 5, "bad row length: 2 pixels, but the first row has 3"},
        BadSprite{"UnknownChar", "palette\nx #000000\nrows\nxxx\nxqx\n", 5, "unknown pixel 'q' at column 2"},
        BadSprite{"NonAsciiChar", "palette\nx #000000\nrows\nx\xc3\xa9\n", 4, "unknown pixel byte 0xc3"},
        BadSprite{"ColourName", "palette\nx red\nrows\nx\n", 2, "bad colour 'red' for 'x'"},
        BadSprite{"ColourShort", "palette\nx #12345\nrows\nx\n", 2, "bad colour '#12345'"},
        BadSprite{"ColourNotHex", "palette\nx #12345g\nrows\nx\n", 2, "bad colour '#12345g'"},
        BadSprite{"ColourMissing", "palette\nx\nrows\nx\n", 2, "'x' has no colour"},
        BadSprite{"KeyTooLong", "palette\nxy #000000\nrows\nx\n", 2, "palette key 'xy' must be a single character"},
        BadSprite{"KeyTwice", "palette\nx #000000\nx #ffffff\nrows\nx\n", 3, "defined twice"},
        BadSprite{"PpuZero", "ppu 0\npalette\nx #000000\nrows\nx\n", 1, "bad ppu '0'"},
        BadSprite{"PpuWord", "ppu big\npalette\nx #000000\nrows\nx\n", 1, "bad ppu 'big'"},
        BadSprite{"PpuTwice", "ppu 8\nppu 8\npalette\n", 2, "a second 'ppu'"},
        BadSprite{"StrayHeader", "size 8\npalette\n", 1, "expected 'ppu N' or 'palette', found 'size'"},
        BadSprite{"RowsFirst", "rows\nxx\n", 1, "'rows' before 'palette'"},
        BadSprite{"NoRowsLine", "palette\nx #000000\n", 3, "no 'rows' line"},
        BadSprite{"EmptyRows", "palette\nx #000000\nrows\n", 4, "no pixel rows"},
        BadSprite{"GapInRows", "palette\nx #000000\nrows\nx\n\nx\n", 5, "blank line inside rows"},
        BadSprite{"SpaceInRow", "palette\nx #000000\nrows\nx x\n", 4, "unexpected text after the row"},
        BadSprite{"Empty", "", 1, "not a sprite"}),
    [](const testing::TestParamInfo<BadSprite>& param) { return std::string(param.param.what); });

class SpriteFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the path, so tests running side by side in separate processes
    // don't clear each other's files.
    folder_ = std::filesystem::path(testing::TempDir()) /
              ("kip_sprites_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before a test loads the folder.
  void write(const std::string& file, const std::string& text) { std::ofstream(folder_ / file) << text; }

  std::filesystem::path folder_;
};

TEST_F(SpriteFolder, LoadsEveryKpxByFileStem) {
  write("kip_resting.kpx", "palette\nk #000000\nrows\nkk\n");
  write("coin.kpx", "ppu 4\npalette\nc #ffcc00\nrows\nc\nc\n");
  write("notes.txt", "not a sprite at all");
  SpriteLibrary library;
  std::string error;
  ASSERT_TRUE(library.loadDirectory(folder_, &error)) << error;
  // Sorted by name, although the files were written the other way round; notes.txt is passed over
  // without an error.
  EXPECT_EQ(library.names(), (std::vector<std::string>{"coin", "kip_resting"}));
  EXPECT_EQ(library.find("coin")->height(), 2);
  EXPECT_EQ(library.find("kip_resting")->width(), 2);
}

TEST_F(SpriteFolder, OneBadFileNamesItselfAndAddsNothing) {
  write("a_good.kpx", "palette\nk #000000\nrows\nkk\n");
  write("b_bad.kpx", "palette\nk #000000\nrows\nkk\nk\n");
  SpriteLibrary library;
  std::string error;
  EXPECT_FALSE(library.loadDirectory(folder_, &error));
  // From a folder the error starts with the file's full path, where addFromText puts the sprite's
  // name.
  EXPECT_NE(error.find((folder_ / "b_bad.kpx").string() + ":5: bad row length"), std::string::npos) << error;
  // The good file is held back as well: a folder loads completely or not at all.
  EXPECT_EQ(library.size(), 0u);
}

TEST_F(SpriteFolder, MissingFolderIsAnError) {
  SpriteLibrary library;
  std::string error;
  EXPECT_FALSE(library.loadDirectory(folder_ / "absent", &error));
  EXPECT_NE(error.find("absent"), std::string::npos) << error;
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

// The game's own art must always parse; this is the check that catches a bad edit to it.
TEST(GameArt, EverySpriteInAssetsParses) {
  SpriteLibrary library;
  std::string error;
  // One bad file fails the whole load, and the printed error gives its path and line.
  EXPECT_TRUE(library.loadDirectory(std::filesystem::path(KIP_SOURCE_DIR) / "assets" / "sprites", &error)) << error;
}

}  // namespace
}  // namespace kip
