// The bomb order: one lit bomb at a time with its fuse, the light passed on in order as Kip
// takes bombs, and the list built from the fifty slots.
#include "game/flow/AppManager.h"
#include "game/player/BmbOrderManager.h"
#include "game/player/MultipManage.h"
#include "game/player/PlyrCtrl.h"
#include "tests/game/PlayerTestKit.h"

namespace {

using nlohmann::json;
using playertest::GameHarness;
using playertest::kStep;

// Clear of the whole grid: the nearest place a bomb can have is (-8, -3), about 2.2 units off,
// while contact needs the centres within 0.2 + 0.3 = 0.5.
constexpr kip::Vec3 kParking{-9, -5, 0};

// Eleven bombs to a row, rows going down. Bomb 13 has column 2 and row 1, so it lies at (-5, 1.5).
// The 1.5 spacing exceeds the 0.5 contact distance, so Kip on one bomb touches no neighbour.
kip::Vec3 bombPosition(int i) { return {-8.0f + 1.5f * static_cast<float>(i % 11), 3.0f - 1.5f * static_cast<float>(i / 11), 4}; }

// `bombs` bombs in slots 0 .. bombs-1, and Kip parked away from them with the bomb templates.
class BombStage {
 public:
  explicit BombStage(int bombs) {
    h.addMarkers({"EX_BombColl", "HitBmbFX", "TXT_10pn", "TXT_20pn", "TXT_30pn"});
    h.addTemplate("Prfb_BmbFuse", R"({"name": "Fuse", "tag": "Bmbfuse"})");
    json objects = json::array();
    // Slots from `bombs` upward are never set, and the list size tests depend on that.
    json slots = {{"Prfb_BmbFuse", "Prfb_BmbFuse"}};
    for (int i = 0; i < bombs; ++i) {
      const std::string name = "B" + std::to_string(i);
      const kip::Vec3 p = bombPosition(i);
      objects.push_back({{"name", name},
                         {"tag", "Bomb"},
                         {"position", {p.x, p.y, p.z}},
                         {"body", {{"type", "static"}}},
                         {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.3}, {"trigger", true}}})}});
      slots["bmb" + std::to_string(i)] = name;
    }
    objects.push_back({{"name", "Order"}, {"components", json::array({{{"type", "BmbOrderManager"}, {"fields", slots}}})}});
    // With no gravity on him or in the scene, Kip stays where he is parked or teleported instead
    // of falling through the bombs below.
    objects.push_back({{"name", "Kip"},
                       {"tag", "Player"},
                       {"position", {kParking.x, kParking.y, 0}},
                       {"body", {{"type", "dynamic"}, {"gravityScale", 0}}},
                       {"colliders", json::array({{{"shape", "circle"}, {"radius", 0.2}}})},
                       {"components", json::array({{{"type", "PlyrCtrl"},
                                                    {"fields", {{"EX_BombColl", "EX_BombColl"},
                                                                {"HitBmbFX", "HitBmbFX"},
                                                                {"TXT_10pn", "TXT_10pn"},
                                                                {"TXT_20pn", "TXT_20pn"},
                                                                {"TXT_30pn", "TXT_30pn"}}}}})}});
    h.loadScene(json{{"gravity", {0, 0}}, {"fixedStep", kStep}, {"objects", objects}}.dump());
    // Static state, pinned here so that each BombStage starts from the same value.
    MultipManage::currMultip = 1;
    h.runFrames(2, kStep);  // the first light comes 0.01 s after the start
  }

  // Kip flies onto bomb i; the sequencer answers in the same frame.
  void take(int i) {
    kip::Object* bomb = h.engine.findByName("B" + std::to_string(i));
    ASSERT_NE(bomb, nullptr) << "bomb " << i << " was taken already";
    // Kip is not sent back to his parking place afterwards; he rests where the bomb was until the
    // next take.
    h.engine.teleport(h.object("Kip"), bomb->position());
    h.runFrames(1, kStep);
    ASSERT_EQ(h.engine.findByName("B" + std::to_string(i)), nullptr) << "Kip missed bomb " << i;
  }

  // The lit bomb's index, or -1; the test fails when more than one is lit.
  int lit() {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void.
    auto found = h.engine.findAllWithTag("CurrentFreBmb");
    EXPECT_LE(found.size(), 1u);
    if (found.empty()) return -1;
    // Reads the index out of the name: "B12" gives 12. An object with this tag and no number after
    // its first letter would make stoi throw.
    return std::stoi(found.front()->name().substr(1));
  }

  // Exactly one fuse may exist, so this also fails if the previous bomb's fuse is still there. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void expectFuseOver(int i) {
    auto fuses = h.engine.findAllWithTag("Bmbfuse");
    ASSERT_EQ(fuses.size(), 1u);
    const kip::Vec3 p = bombPosition(i);
    EXPECT_VEC3_NEAR(fuses.front()->position(), (kip::Vec3{p.x, p.y + 0.25f, p.z}), 1e-6);
  }

  // Counts entries, empty ones included, not the bombs still to be taken.
  std::size_t listSize() { return h.component<BmbOrderManager>("Order").bmbList.size(); }

  GameHarness h;
};

// Built without BombStage, whose constructor already runs past the first light and would hide the
// unlit first frame.
TEST(BombOrder, NothingIsLitUntilTheFirstBombLightsAFractionOfASecondIn) {
  GameHarness h;
  h.addTemplate("Prfb_BmbFuse", R"({"name": "Fuse", "tag": "Bmbfuse"})");
  h.loadScene(R"({"objects": [
    {"name": "B0", "tag": "Bomb", "position": [1, 2, 3]},
    {"name": "Order", "components": [{"type": "BmbOrderManager", "fields": {"bmb0": "B0", "Prfb_BmbFuse": "Prfb_BmbFuse"}}]}
  ]})");
  BmbOrderManager::ChkBmb = true;  // a request left over from an earlier stage
  h.runFrames(1);
  EXPECT_FALSE(BmbOrderManager::ChkBmb);
  EXPECT_EQ(h.object("B0").tag(), "Bomb");
  h.runFrames(1);  // 1/60 s > 0.01 s
  EXPECT_EQ(h.object("B0").tag(), "CurrentFreBmb");
  ASSERT_EQ(h.created("Prfb_BmbFuse").size(), 1u);
  EXPECT_VEC3_NEAR(playertest::positionOf(h.created("Prfb_BmbFuse").front()), (kip::Vec3{1, 2.25f, 3}), 1e-6);
}

TEST(BombOrder, TakenInOrderEachBombIsLitWhenTakenAndTheFuseFollows) {
  BombStage s(5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("bomb " + std::to_string(i));
    ASSERT_EQ(s.lit(), i);
    s.expectFuseOver(i);
    s.take(i);
    EXPECT_EQ(AppManager::freBmbCnt, i + 1);
  }
  EXPECT_EQ(s.lit(), -1);
  EXPECT_EQ(s.h.engine.findAllWithTag("Bmbfuse").size(), 1u) << "the last fuse waits for the stage clear";
}

// Four bombs go but only 0, 1 and 2 were lit when taken, so the count ends at 3. After bomb 2 the
// light skips the missing 3 and lands on 4.
TEST(BombOrder, ABombTakenOutOfOrderLeavesTheLightAndIsPassedOverLater) {
  BombStage s(5);
  s.take(0);
  ASSERT_EQ(s.lit(), 1);
  // Counts creations, so a fuse destroyed and made again in the same place would still show up.
  const std::size_t fuses = s.h.created("Prfb_BmbFuse").size();
  s.take(3);
  EXPECT_EQ(s.lit(), 1);
  s.expectFuseOver(1);
  EXPECT_EQ(s.h.created("Prfb_BmbFuse").size(), fuses) << "the lit bomb keeps its fuse";
  EXPECT_EQ(AppManager::freBmbCnt, 1) << "bomb 3 was not lit";
  s.take(1);
  EXPECT_EQ(s.lit(), 2);
  s.take(2);
  EXPECT_EQ(s.lit(), 4);
  s.expectFuseOver(4);
  EXPECT_EQ(AppManager::freBmbCnt, 3);
}

struct ListCase {
  const char* name;
  int bombs;
  // Expected list length: 20 for up to twenty bombs, then one more for each further filled slot.
  std::size_t entries;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class OrderList : public ::testing::TestWithParam<ListCase> {};

TEST_P(OrderList, HoldsTheFirstTwentySlotsAlwaysAndTheRestWhenUsed) {
  const ListCase& c = GetParam();
  BombStage s(c.bombs);
  EXPECT_EQ(s.listSize(), c.entries);
  // Taking every bomb in order lights each one in turn and ends cleanly after the last.
  for (int i = 0; i < c.bombs; ++i) {
    // Also catches a failed take, whose ASSERT does not end this loop: bomb i would still be lit
    // when i + 1 is expected.
    ASSERT_EQ(s.lit(), i);
    s.take(i);
  }
  EXPECT_EQ(s.lit(), -1);
  EXPECT_EQ(AppManager::freBmbCnt, c.bombs);
}

// With fourteen bombs, six empty entries follow the last one, so the final search has to run
// through them and light nothing.
INSTANTIATE_TEST_SUITE_P(Slots, OrderList,
                         ::testing::Values(ListCase{"FourteenBombs", 14, 20}, ListCase{"TwentyBombs", 20, 20},
                                           ListCase{"ThirtyBombs", 30, 30}, ListCase{"FiftyBombs", 50, 50}),
                         playertest::caseName<ListCase>);

// Twenty fixed entries plus slot 25 make 21, so B25 sits at index 20 of the list, not 25.
TEST(OrderList, EmptySlotsAmongTheFirstTwentyArePassedOverLikeTakenBombs) {
  GameHarness h;
  h.addTemplate("Prfb_BmbFuse", R"({"name": "Fuse", "tag": "Bmbfuse"})");
  h.loadScene(R"({"objects": [
    {"name": "B0", "tag": "Bomb"}, {"name": "B5", "tag": "Bomb"}, {"name": "B25", "tag": "Bomb"},
    {"name": "Order", "components": [{"type": "BmbOrderManager",
      "fields": {"bmb0": "B0", "bmb5": "B5", "bmb25": "B25", "Prfb_BmbFuse": "Prfb_BmbFuse"}}]}
  ]})");
  h.runFrames(2);
  auto& order = h.component<BmbOrderManager>("Order");
  ASSERT_EQ(order.bmbList.size(), 21u);
  EXPECT_TRUE(order.bmbList[20] == h.engine.findByName("B25"));

  h.engine.destroy(h.engine.findByName("B0"));  // taken, as Kip's contact does it
  // No Kip is in this scene, so the test raises the request itself, and one frame is enough to
  // answer it.
  BmbOrderManager::ChkBmb = true;
  h.runFrames(1);
  EXPECT_EQ(h.object("B5").tag(), "CurrentFreBmb");
  h.engine.destroy(h.engine.findByName("B5"));
  // From B5 the search crosses the empty entries 6 to 19 before it reaches B25.
  BmbOrderManager::ChkBmb = true;
  h.runFrames(1);
  EXPECT_EQ(h.object("B25").tag(), "CurrentFreBmb");
}

}  // namespace
