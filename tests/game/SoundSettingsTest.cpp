// The music's and the effects' volumes and the reduce-motion switch, on the title and in a
// stage's pause dialog: pressed through their on-screen buttons, heard through the audio service,
// kept in the store for the next run; the sound switch stays on top of both volumes.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "game/effects/Motion.h"
#include "game/flow/VolCtrl.h"
#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/core/DrawList.h"
#include "platform/prefs/Preferences.h"
#include "tests/game/PlayerTestKit.h"

namespace {

struct Place {
  const char* name;
  const char* scene;
  const char* prefix;  // of the controls' object names
  const char* muteButton;
};
void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

const Place kTitle{"Title", "Tite", "Title", "SoundBtn"};
const Place kPauseDialog{"PauseDialog", "Stage3", "Pause", "PauseSoundBtn"};

// One run of the game: its own engine and audio, the store in `data`.
struct GameRun {
  explicit GameRun(const std::filesystem::path& data) : prefs(kip::Preferences::open(data)) {
    std::string error;
    EXPECT_TRUE(bank.load(std::filesystem::path(KIP_SOURCE_DIR) / "assets/sounds/sounds.json", &error)) << error;
    audio = kip::makeHeadlessAudio(bank);
    h.engine.setAudio(audio.get());
    h.engine.setPreferences(&prefs);
  }
  void open(const Place& place) {
    std::string error;
    ASSERT_TRUE(h.engine.loadSceneNow(place.scene, error)) << error;
    h.runFrames(2);
    if (std::string(place.scene) != "Tite") {
      h.runUntil(3.5);
      click("PauseBtn");
      ASSERT_TRUE(h.object("PauseDialog").activeInHierarchy());
    }
  }
  // A tap in the middle of the control, as a player's: it must reach that control and no other
  // one laid over or beside it.
  void click(const std::string& name) {
    kip::Object* o = h.engine.findByName(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_TRUE(o->activeInHierarchy()) << name;
    ASSERT_NE(o->button(), nullptr) << name;
    const kip::Vec3 at = o->position();
    const kip::Vec2 logical{960.0f + 100.0f * at.x, 540.0f + 100.0f * at.y};
    h.engine.input().pressPrimary(logical);
    h.runFrames(1);
    h.engine.input().releasePrimary(logical);
    h.runFrames(1);
  }
  std::string text(const std::string& name) { return h.object(name).text()->text; }
  // How loud the music playing now is heard, read back from the audio service.
  float musicLevel() {
    for (kip::Object* o : h.engine.objects())
      if (o->sound() && o->sound()->music && audio->state(o->sound()->source) == kip::SourceState::Playing)
        return audio->level(o->sound()->source);
    ADD_FAILURE() << "no music is playing";
    return -1.0f;
  }

  kip::Preferences prefs;
  kip::SoundBank bank;
  std::unique_ptr<kip::Audio> audio;
  playertest::GameHarness h;
};

class SoundSettings : public ::testing::TestWithParam<Place> {};

TEST_P(SoundSettings, VolumesStepReachTheAudioAndAreRememberedForTheNextRun) {
  const Place& place = GetParam();
  const std::string p = place.prefix;
  const auto data = kiptest::freshDir("data");
  {
    GameRun run(data);
    run.open(place);
    EXPECT_EQ(run.text(p + "MusicValue"), "10");
    EXPECT_EQ(run.audio->volume(kip::SoundKind::Music), 1.0f);
    run.click(p + "MusicUp");  // already at the top
    for (int i = 0; i < 3; ++i) run.click(p + "MusicDown");
    run.click(p + "EffectsDown");
    run.click(p + "EffectsDown");
    EXPECT_EQ(run.text(p + "MusicValue"), "7");
    EXPECT_EQ(run.text(p + "EffectsValue"), "8");
    EXPECT_FLOAT_EQ(run.audio->volume(kip::SoundKind::Music), 0.7f);
    EXPECT_FLOAT_EQ(run.audio->volume(kip::SoundKind::Effects), 0.8f);
    EXPECT_FLOAT_EQ(run.musicLevel(), 0.7f) << "the tune playing now is turned down";
    EXPECT_EQ(run.prefs.getInt(VolCtrl::kMusicKey), 7);
    EXPECT_EQ(run.prefs.getInt(VolCtrl::kEffectsKey), 8);

    // The sound switch silences everything and gives the volumes back as they were.
    run.click(place.muteButton);
    EXPECT_TRUE(run.audio->muted());
    EXPECT_EQ(run.musicLevel(), 0.0f);
    run.click(place.muteButton);
    EXPECT_FLOAT_EQ(run.musicLevel(), 0.7f);

    for (int i = 0; i < 12; ++i) run.click(p + "EffectsDown");
    EXPECT_EQ(run.text(p + "EffectsValue"), "0") << "no lower than silent";
    EXPECT_EQ(run.prefs.getInt(VolCtrl::kEffectsKey), 0);
  }
  // The next run, from the same store, on the other screen too.
  for (const Place& next : {kTitle, kPauseDialog}) {
    SCOPED_TRACE(next.name);
    GameRun run(data);
    run.open(next);
    EXPECT_EQ(run.text(std::string(next.prefix) + "MusicValue"), "7");
    EXPECT_EQ(run.text(std::string(next.prefix) + "EffectsValue"), "0");
    EXPECT_FLOAT_EQ(run.audio->volume(kip::SoundKind::Music), 0.7f);
    EXPECT_EQ(run.audio->volume(kip::SoundKind::Effects), 0.0f);
    EXPECT_FLOAT_EQ(run.musicLevel(), 0.7f);
  }
}

TEST_P(SoundSettings, TheMotionSwitchIsStoredAndStillsTheEffects) {
  const Place& place = GetParam();
  const std::string button = std::string(place.prefix) + "MotionBtn";
  const auto data = kiptest::freshDir("data");
  GameRun run(data);
  run.open(place);
  EXPECT_EQ(run.text(button + "Label"), "MOTION: FULL");
  run.click(button);
  EXPECT_EQ(run.text(button + "Label"), "MOTION: REDUCED");
  EXPECT_EQ(run.prefs.getInt(motion::kReduceMotionKey), 1);
  EXPECT_TRUE(motion::reduced(run.h.engine));

  // Sparks and a shake made now stay still.
  auto sparksAndShake = [&] {
    const auto spark = run.h.engine.instantiate("HitBmbFX", kip::Vec3{0, 0, 50});
    const auto death = run.h.engine.instantiate("Kip_Deth", kip::Vec3{0, 0, 0});
    EXPECT_NE(spark, nullptr);
    EXPECT_NE(death, nullptr);
    // While a stage is paused its game time stands still; the effects are looked at with it running.
    run.h.engine.setTimeScale(1.0);
    run.h.runFrames(4);
    kip::DrawList items;
    run.h.engine.buildDrawList(items);
    int sparks = 0;
    for (const auto& d : items) sparks += d.kind == kip::DrawKind::Rect && d.layer == kip::DrawLayer::World;
    const bool shaking = run.h.engine.viewShake().x != 0.0f || run.h.engine.viewShake().y != 0.0f;
    run.h.engine.destroy(spark);
    run.h.engine.destroy(death);
    run.h.runFrames(1);
    return std::pair{sparks, shaking};
  };
  EXPECT_EQ(sparksAndShake(), (std::pair{0, false}));
  GameRun next(data);
  next.open(place);
  EXPECT_EQ(next.text(button + "Label"), "MOTION: REDUCED") << "remembered for the next run";
  run.click(button);
  EXPECT_EQ(run.text(button + "Label"), "MOTION: FULL");
  EXPECT_EQ(run.prefs.getInt(motion::kReduceMotionKey), 0);
  const auto [sparks, shaking] = sparksAndShake();
  EXPECT_EQ(sparks, 14);
  EXPECT_TRUE(shaking);
}

INSTANTIATE_TEST_SUITE_P(Both, SoundSettings, ::testing::Values(kTitle, kPauseDialog),
                         [](const ::testing::TestParamInfo<Place>& row) { return std::string(row.param.name); });

// A store edited by hand or damaged: a volume out of the ten steps is read as the nearest one,
// and the store keeps what it had until the player changes it.
TEST(SoundSettingsStore, AVolumeOutOfRangeIsReadAsTheNearestStepAndNotWrittenOver) {
  const auto data = kiptest::freshDir("data");
  {
    auto prefs = kip::Preferences::open(data);
    prefs.setInt(VolCtrl::kMusicKey, 57);
    prefs.setInt(VolCtrl::kEffectsKey, -4);
  }
  GameRun run(data);
  run.open(kTitle);
  EXPECT_EQ(run.text("TitleMusicValue"), "10");
  EXPECT_EQ(run.text("TitleEffectsValue"), "0");
  EXPECT_EQ(run.audio->volume(kip::SoundKind::Music), 1.0f);
  EXPECT_EQ(run.audio->volume(kip::SoundKind::Effects), 0.0f);
  EXPECT_EQ(run.prefs.getInt(VolCtrl::kMusicKey), 57);
  run.click("TitleMusicDown");
  EXPECT_EQ(run.prefs.getInt(VolCtrl::kMusicKey), 9);
}

}  // namespace
