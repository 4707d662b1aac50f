// The game data's hash, which a recording carries and kip-board checks a posted game against: it
// covers the scenes and the templates by their names under the data folder and their bytes, in
// the order of their names, however the folder's path is written; nothing else counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DataHash.h"
#include "app/Recording.h"
#include "tests/support/ScratchFiles.h"

namespace {

class DataHashTest : public kiptest::ScratchDirTest {
 protected:
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((root_ / name).parent_path());
    kiptest::writeBytes(root_ / name, bytes);
  }
  // The hash worked out by hand over (name, bytes), already in the order of their names.
  static std::string expected(const std::vector<std::pair<std::string, std::string>>& files) {
    std::uint64_t h = app::kHashStart;
    for (const auto& [name, bytes] : files) {
      h = app::hashMore(h, name + '\n' + std::to_string(bytes.size()) + '\n');
      h = app::hashMore(h, bytes);
    }
    return app::hashText(h);
  }
};

TEST_F(DataHashTest, NamesEachFileUnderTheDataFolderWhateverItsPathLooksLike) {
  put("scenes/b.json", "{\"b\":1}");
  put("scenes/deeper/a.json", "{}");
  put("templates/t.json", "[1,2]");
  // Not the game's data: sounds, sprites.
  put("sounds/sounds.json", "{\"x\":3}");
  put("sprites/s.kpx", "pixels");
  const std::string want =
      expected({{"scenes/b.json", "{\"b\":1}"}, {"scenes/deeper/a.json", "{}"}, {"templates/t.json", "[1,2]"}});
  std::string error;
  for (const std::filesystem::path& folder :
       {root_, std::filesystem::path(root_.string() + "/"), root_ / "." , root_ / "scenes" / ".."}) {
    EXPECT_EQ(app::dataHash(folder, error), want) << folder << ": " << error;
  }
}

TEST_F(DataHashTest, AnyChangeOfNameOrBytesChangesIt) {
  put("scenes/a.json", "{}");
  put("templates/t.json", "[]");
  std::string error;
  const std::string before = app::dataHash(root_, error);
  ASSERT_FALSE(before.empty()) << error;
  put("templates/t.json", "[ ]");
  const std::string edited = app::dataHash(root_, error);
  EXPECT_NE(edited, before);
  std::filesystem::rename(root_ / "scenes/a.json", root_ / "scenes/b.json");
  EXPECT_NE(app::dataHash(root_, error), edited);
}

TEST_F(DataHashTest, AMissingFolderIsNamed) {
  put("scenes/a.json", "{}");
  std::string error;
  EXPECT_EQ(app::dataHash(root_, error), "");
  EXPECT_NE(error.find("templates"), std::string::npos) << error;
}

}  // namespace
