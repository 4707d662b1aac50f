// Source states without a device: what headless runs and the game's tests rely on.
#include <cmath>
#include <memory>
#include <set>

#include "platform/audio/Audio.h"
#include "tests/audio/AudioTestKit.h"

namespace kip {
namespace {

using State = SourceState;

// "blip" lasts exactly half a second; the tunes one second each.
constexpr const char* kBank = R"({"sounds": {
  "blip":  {"voices": [{"wave": "sine", "notes": "A4:0.5"}]},
  "tune":  {"loop": true, "voices": [{"wave": "triangle", "notes": "C4:1"}]},
  "tune2": {"loop": true, "voices": [{"wave": "triangle", "notes": "E4:1"}]}
}})";

class HeadlessAudio : public ::testing::Test {
 protected:
  // Advances the audio in steps of `frame` seconds. A span that is not a whole number of frames is
  // rounded up to the next one.
  void run(double seconds, double frame = 0.1) {
    // The small margin absorbs rounding in the summed time. Ten steps of 0.1 add up to
    // 0.9999999999999999, so without it run(1.0) would take an eleventh step and sources would age
    // 1.1 s.
    for (double t = 0.0; t < seconds - 1e-9; t += frame) audio->update(frame);
  }

  // The bank must stay declared before the audio, which is built from it: members are initialized
  // in this order and destroyed in reverse, so the audio goes first.
  SoundBank bank = test::bankFrom(kBank);
  std::unique_ptr<Audio> audio = makeHeadlessAudio(bank);
};

TEST_F(HeadlessAudio, MutingSilencesWithoutChangingAnySourceState) {
  const SourceId tune = audio->play("tune", true, true);
  EXPECT_FALSE(audio->muted());
  audio->setMuted(true);
  EXPECT_TRUE(audio->muted());
  // Started while muted, so the mute must neither refuse a new source nor hold its clock: the 0.6
  // s run below outlasts its 0.5 s.
  const SourceId blip = audio->play("blip", false, false);
  EXPECT_EQ(audio->state(tune), State::Playing);
  EXPECT_EQ(audio->state(blip), State::Playing);
  run(0.6);
  EXPECT_EQ(audio->state(blip), State::Stopped) << "a muted one-shot still comes to its end";
  audio->setMuted(false);
  EXPECT_FALSE(audio->muted());
  EXPECT_EQ(audio->state(tune), State::Playing);
}

TEST_F(HeadlessAudio, PauseResumeAndStopMoveTheSourceBetweenStates) {
  const SourceId id = audio->play("tune", true, false);
  // Stops the test here on a failed play, since kNoSource reads as Stopped and the checks below
  // would then mislead.
  ASSERT_NE(id, kNoSource);
  EXPECT_EQ(audio->state(id), State::Playing);
  audio->pause(id);
  EXPECT_EQ(audio->state(id), State::Paused);
  audio->resume(id);
  EXPECT_EQ(audio->state(id), State::Playing);
  audio->stop(id);
  EXPECT_EQ(audio->state(id), State::Stopped);
  audio->resume(id);  // a stopped source stays stopped
  EXPECT_EQ(audio->state(id), State::Stopped);
}

TEST_F(HeadlessAudio, OneShotStopsAfterItsDurationAtSixtyFrames) {
  // The frame count below rests on this length: 0.5 s at 60 frames a second is 30 frames, and
  // after 29 of them (about 0.483 s) the sound must still play.
  ASSERT_DOUBLE_EQ(bank.durationSeconds("blip"), 0.5);
  const SourceId id = audio->play("blip", false, false);
  // 30 frames of 1/60 s sum to a hair under 0.5 in floating point; the 30th must still end it.
  for (int frame = 1; frame < 30; ++frame) audio->update(1.0 / 60.0);
  EXPECT_EQ(audio->state(id), State::Playing);
  audio->update(1.0 / 60.0);
  EXPECT_EQ(audio->state(id), State::Stopped);
}

// Only unpaused time adds up: 0.3 s before the pause and 0.1 s after it make 0.4 s, still playing,
// and the last 0.1 s reaches the blip's 0.5 s. The 10 s spent paused would have ended it many
// times over.
TEST_F(HeadlessAudio, PausedTimeDoesNotCountTowardsTheEnd) {
  const SourceId id = audio->play("blip", false, false);
  run(0.3);
  audio->pause(id);
  run(10.0);
  audio->update(-5.0);  // a broken frame time neither ends nor rewinds it
  EXPECT_EQ(audio->state(id), State::Paused);
  audio->resume(id);
  run(0.1);
  EXPECT_EQ(audio->state(id), State::Playing);
  run(0.1);
  EXPECT_EQ(audio->state(id), State::Stopped);
}

TEST_F(HeadlessAudio, LoopingSourcesKeepPlaying) {
  const SourceId music = audio->play("tune", true, true);
  // The bank does not mark "blip" as looping; the second argument of play() makes it repeat, here
  // through twenty of its lengths.
  const SourceId sound = audio->play("blip", true, false);
  run(10.0);
  EXPECT_EQ(audio->state(music), State::Playing);
  EXPECT_EQ(audio->state(sound), State::Playing);
}

TEST_F(HeadlessAudio, NewMusicStopsThePlayingMusicButNotEffects) {
  // The same sound as the first music, but played as an effect, so the replacement has to go by
  // the source's kind and not by the sound's name.
  const SourceId effect = audio->play("tune", true, false);
  const SourceId first = audio->play("tune", true, true);
  const SourceId second = audio->play("tune2", true, true);
  EXPECT_EQ(audio->state(first), State::Stopped);
  EXPECT_EQ(audio->state(second), State::Playing);
  EXPECT_EQ(audio->state(effect), State::Playing);
  // Effects are never exclusive, looping or not.
  const SourceId another = audio->play("tune", true, false);
  EXPECT_EQ(audio->state(effect), State::Playing);
  EXPECT_EQ(audio->state(another), State::Playing);
  EXPECT_EQ(audio->state(second), State::Playing);
}

TEST_F(HeadlessAudio, MusicPausedForAnInterludeComesBackAndEndsTheInterlude) {
  // The stage tune is paused while the power-mode tune plays, then resumed.
  const SourceId stage = audio->play("tune", true, true);
  audio->pause(stage);
  // New music stops music that is playing but leaves music the game has paused. Were the stage
  // tune stopped here, the resume below could not bring it back, as a stopped source stays
  // stopped.
  const SourceId power = audio->play("tune2", true, true);
  EXPECT_EQ(audio->state(stage), State::Paused);
  EXPECT_EQ(audio->state(power), State::Playing);
  audio->resume(stage);
  EXPECT_EQ(audio->state(stage), State::Playing);
  EXPECT_EQ(audio->state(power), State::Stopped);
}

TEST_F(HeadlessAudio, ResumeAllBringsBackOnlyWhatPauseAllPaused) {
  const SourceId music = audio->play("tune", true, true);
  const SourceId held = audio->play("tune2", true, false);
  const SourceId shot = audio->play("blip", false, false);
  const SourceId late = audio->play("tune", true, false);
  audio->pause(held);
  audio->pauseAll();
  EXPECT_EQ(audio->state(music), State::Paused);
  EXPECT_EQ(audio->state(shot), State::Paused);
  audio->pause(late);  // the game pauses it too while everything is held: now it stays paused
  run(5.0);            // nothing advances while everything is paused
  audio->resumeAll();
  EXPECT_EQ(audio->state(music), State::Playing);
  EXPECT_EQ(audio->state(shot), State::Playing);
  EXPECT_EQ(audio->state(held), State::Paused);
  EXPECT_EQ(audio->state(late), State::Paused);
  // The shot still has its whole 0.5 s to play, because none of the 5 s under pauseAll() counted.
  run(0.5);
  EXPECT_EQ(audio->state(shot), State::Stopped);
}

TEST_F(HeadlessAudio, MusicStartedDuringPauseAllReplacesTheHeldMusic) {
  const SourceId old = audio->play("tune", true, true);
  audio->pauseAll();
  // Unlike music paused by pause(), music held by pauseAll() counts as playing when new music
  // starts. If it were kept, resumeAll() would bring back both tunes at once.
  const SourceId fresh = audio->play("tune2", true, true);
  EXPECT_EQ(audio->state(old), State::Stopped);
  audio->resumeAll();
  EXPECT_EQ(audio->state(fresh), State::Playing);
  EXPECT_EQ(audio->state(old), State::Stopped);
}

TEST_F(HeadlessAudio, UnknownSoundsAndIdsAreHarmless) {
  EXPECT_EQ(audio->play("no_such_sound", false, false), kNoSource);
  EXPECT_NE(audio->lastError().find("'no_such_sound'"), std::string::npos) << audio->lastError();
  for (SourceId id : {kNoSource, SourceId{12345}}) {
    audio->pause(id);
    audio->resume(id);
    audio->stop(id);
    EXPECT_EQ(audio->state(id), State::Stopped);
  }
  EXPECT_NE(audio->play("blip", false, false), kNoSource);
  // A play that succeeds clears the error left by the failed one.
  EXPECT_TRUE(audio->lastError().empty());
}

TEST_F(HeadlessAudio, EveryPlayGetsItsOwnId) {
  std::set<SourceId> ids;
  for (int i = 0; i < 50; ++i) ids.insert(audio->play("blip", false, false));
  // Lets the first fifty finish, so the second fifty also show that the id of an ended source is
  // not handed out again. The set drops duplicates, hence 100 means all differ.
  run(1.0);
  for (int i = 0; i < 50; ++i) ids.insert(audio->play("blip", false, false));
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.count(kNoSource), 0u);
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

// The music's and the effects' volumes, each on the sources of its kind only, under the mute.
TEST(HeadlessAudioVolumes, EachKindHasItsOwnVolumeUnderTheMute) {
  SoundBank bank = test::bankFrom(kBank);
  auto audio = makeHeadlessAudio(bank);
  EXPECT_EQ(audio->volume(SoundKind::Music), 1.0f) << "as loud as made until told otherwise";
  EXPECT_EQ(audio->volume(SoundKind::Effects), 1.0f);
  const SourceId tune = audio->play("tune", true, true);
  const SourceId blip = audio->play("blip", false, false);
  struct Case {
    float music, effects;
    float heardMusic, heardEffects;
  };
  // Volumes are clamped to 0..1, so -1 reads back as 0 and 7 as 1, and a NaN leaves the effects at
  // 1. The rows run in order on one audio: the last leaves the music at 0.5, which the checks
  // after the loop rely on.
  for (const Case& c : {Case{0.3f, 0.8f, 0.3f, 0.8f}, Case{0.0f, 1.0f, 0.0f, 1.0f}, Case{-1.0f, 7.0f, 0.0f, 1.0f},
                        Case{0.5f, std::nanf(""), 0.5f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << c.music << " " << c.effects);
    audio->setVolume(SoundKind::Music, c.music);
    audio->setVolume(SoundKind::Effects, c.effects);
    EXPECT_EQ(audio->volume(SoundKind::Music), c.heardMusic);
    EXPECT_EQ(audio->volume(SoundKind::Effects), c.heardEffects);
    // Both sources began before any volume was set, so this shows that a change reaches sources
    // already playing.
    EXPECT_EQ(audio->level(tune), c.heardMusic);
    EXPECT_EQ(audio->level(blip), c.heardEffects);
  }
  audio->setMuted(true);
  EXPECT_EQ(audio->level(tune), 0.0f);
  EXPECT_EQ(audio->level(blip), 0.0f);
  EXPECT_EQ(audio->volume(SoundKind::Music), 0.5f) << "the mute leaves the volumes as they were";
  audio->setMuted(false);
  EXPECT_EQ(audio->level(tune), 0.5f);
  // A sound started later plays at its kind's volume; a finished one is heard no more.
  const SourceId tune2 = audio->play("tune2", true, true);
  EXPECT_EQ(audio->level(tune2), 0.5f);
  // No time has passed for the blip until now, so this single step of 0.6 s carries it past its
  // 0.5 s end.
  audio->update(0.6);
  EXPECT_EQ(audio->state(blip), SourceState::Stopped);
  EXPECT_EQ(audio->level(blip), 0.0f);
}

}  // namespace
}  // namespace kip
