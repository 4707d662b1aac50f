// The SDL2_mixer implementation on SDL's dummy audio driver (CTest sets it; we set it too so
// the binary can be run on its own), and the WAV files we hand to SDL.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/SoundBank.h"
#include "platform/audio/Wav.h"
#include "tests/audio/AudioTestKit.h"
#include "tests/support/Threads.h"

namespace kip {
namespace {

using State = SourceState;

class MixerAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    audio = makeMixerAudio(test::gameSounds(), &error);
    if (!audio) {
      // Some SDL builds have no dummy driver; then all we can ask is a clear refusal.
      ASSERT_FALSE(error.empty());
      GTEST_SKIP() << "no audio device here: " << error;
    }
    EXPECT_TRUE(error.empty()) << error;
  }

  std::unique_ptr<Audio> audio;
};

TEST_F(MixerAudio, PlaysPausesResumesAndStopsOnTheDevice) {
  const SourceId id = audio->play("coin", false, false);
  ASSERT_NE(id, kNoSource) << audio->lastError();
  EXPECT_EQ(audio->state(id), State::Playing);
  EXPECT_EQ(Mix_Playing(-1), 1);
  audio->pause(id);
  EXPECT_EQ(audio->state(id), State::Paused);
  EXPECT_EQ(Mix_Paused(-1), 1);
  audio->resume(id);
  EXPECT_EQ(audio->state(id), State::Playing);
  EXPECT_EQ(Mix_Paused(-1), 0);
  audio->stop(id);
  EXPECT_EQ(audio->state(id), State::Stopped);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(MixerAudio, OnlyOneMusicSoundsOnTheDevice) {
  const SourceId effect = audio->play("music_title", true, false);
  const SourceId stage = audio->play("music_stage", true, true);
  const SourceId power = audio->play("music_power", true, true);
  EXPECT_EQ(audio->state(stage), State::Stopped);
  EXPECT_EQ(audio->state(power), State::Playing);
  EXPECT_EQ(audio->state(effect), State::Playing);
  EXPECT_EQ(Mix_Playing(-1), 2) << "the replaced music must be halted on its channel";
  audio->pauseAll();
  EXPECT_EQ(Mix_Paused(-1), 2);
  audio->resumeAll();
  EXPECT_EQ(Mix_Paused(-1), 0);
  audio->update(1.0 / 60.0);  // looping sources are never taken for finished
  EXPECT_EQ(audio->state(power), State::Playing);
  EXPECT_EQ(audio->state(effect), State::Playing);
}

TEST_F(MixerAudio, SoundsThatRanOutOnTheDeviceAreStoppedEvenIfTheirChannelIsReused) {
  // Halting every channel behind the audio's back stands in for a sound reaching its end
  // between two frames, without waiting for the device.
  const SourceId ended = audio->play("coin", false, false);
  Mix_HaltChannel(-1);
  audio->update(1.0 / 60.0);
  EXPECT_EQ(audio->state(ended), State::Stopped);

  const SourceId first = audio->play("coin", false, false);
  Mix_HaltChannel(-1);
  const SourceId second = audio->play("button", false, false);  // the mixer hands out that channel again
  audio->update(1.0 / 60.0);
  EXPECT_EQ(audio->state(first), State::Stopped);
  EXPECT_EQ(audio->state(second), State::Playing);
}

TEST_F(MixerAudio, UnknownSoundIsRefusedWithItsName) {
  EXPECT_EQ(audio->play("no_such_sound", false, false), kNoSource);
  EXPECT_NE(audio->lastError().find("'no_such_sound'"), std::string::npos) << audio->lastError();
}

TEST_F(MixerAudio, OneDeviceAtATimeAndItCanBeOpenedAgain) {
  std::string error;
  EXPECT_EQ(makeMixerAudio(test::gameSounds(), &error), nullptr);
  EXPECT_NE(error.find("already open"), std::string::npos) << error;
  audio.reset();
  audio = makeMixerAudio(test::gameSounds(), &error);
  ASSERT_NE(audio, nullptr) << error;
  EXPECT_NE(audio->play("button", false, false), kNoSource) << audio->lastError();
}

TEST(MixerAudioWithoutDevice, FailsWithAnErrorNotACrash) {
  setenv("SDL_AUDIODRIVER", "kip_no_such_driver", 1);
  std::string error;
  EXPECT_EQ(makeMixerAudio(test::gameSounds(), &error), nullptr);
  EXPECT_NE(error.find("no audio device"), std::string::npos) << error;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Started without waiting: sources are kept while the sounds are synthesized and until the
// device may open; then the tune that should be sounding sounds on the device, while a one-shot
// begun before plays out by its length. Without a device the reason is told, and play goes on.
TEST(LateMixerAudio, KeepsSourcesUntilTheDeviceOpensThenSoundsTheTune) {
  struct Case {
    const char* driver;
    bool opens;
  };
  for (const Case& c : {Case{"dummy", true}, Case{"kip_no_such_driver", false}}) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    SoundBank bank;
    std::string error;
    ASSERT_TRUE(bank.load(test::soundsFile(), &error, Synthesis::Later)) << error;
    std::vector<std::string> told;
    const int threads = kiptest::threadsOfThisProcess();
    auto audio = startMixerAudio(bank, [&](const std::string& why) { told.push_back(why); });
    EXPECT_EQ(kiptest::threadsOfThisProcess(), threads) << "no thread of its own before openDevice()";
    const SourceId tune = audio->play("music_stage", true, true);
    const SourceId coin = audio->play("coin", false, false);
    ASSERT_NE(tune, kNoSource) << audio->lastError();
    ASSERT_NE(coin, kNoSource) << audio->lastError();
    audio->update(0.01);
    EXPECT_EQ(audio->state(tune), State::Playing);
    EXPECT_EQ(audio->state(coin), State::Playing);

    audio->openDevice();
    const double coinLength = bank.durationSeconds("coin");
    double waited = 0;
    // The mixer is only asked once the device is live: before, it belongs to the audio's thread.
    for (; waited < 10 && !audio->onDevice() && told.empty(); waited += 0.001) {
      SDL_Delay(1);
      audio->update(0.001);
    }
    if (c.opens && !audio->onDevice()) GTEST_SKIP() << "the dummy device did not open here: " << told.front();
    EXPECT_EQ(audio->onDevice(), c.opens);
    EXPECT_EQ(audio->state(tune), State::Playing);
    if (c.opens) {
      EXPECT_TRUE(told.empty()) << told.front();
      EXPECT_EQ(Mix_Playing(-1), 1);  // the tune alone: the coin was under way before
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_NE(told[0].find("no audio device"), std::string::npos) << told[0];
    }
    audio->update(coinLength);
    EXPECT_EQ(audio->state(coin), State::Stopped);
    EXPECT_EQ(audio->state(tune), State::Playing);
    const SourceId jump = audio->play("jump", false, false);
    EXPECT_EQ(audio->state(jump), State::Playing);
    if (c.opens) {
      EXPECT_EQ(Mix_Playing(-1), 2);
    }
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// What the game asks of the late audio before its device is there still holds once it is: a
// mute set at the title screen silences the device from its first sound, and a recorded game's
// one-shots end on the game's clock, whatever the device says.
TEST(LateMixerAudio, MuteAndGameClockSetBeforeTheDeviceHoldOnIt) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SoundBank bank;
  std::string error;
  ASSERT_TRUE(bank.load(test::soundsFile(), &error, Synthesis::Later)) << error;
  std::vector<std::string> told;
  auto audio = startMixerAudio(bank, [&](const std::string& why) { told.push_back(why); }, true);
  audio->setMuted(true);
  const SourceId tune = audio->play("music_stage", true, true);
  ASSERT_NE(tune, kNoSource) << audio->lastError();
  audio->openDevice();
  for (double waited = 0; waited < 10 && !audio->onDevice() && told.empty(); waited += 0.001) {
    SDL_Delay(1);
    audio->update(0.001);
  }
  if (!audio->onDevice()) GTEST_SKIP() << "the dummy device did not open here: " << told.front();
  EXPECT_TRUE(audio->muted());
  EXPECT_EQ(Mix_Volume(-1, -1), 0) << "the mute set before the device opened must hold on it";
  EXPECT_EQ(Mix_Playing(-1), 1);

  const SourceId coin = audio->play("coin", false, false);
  ASSERT_NE(coin, kNoSource) << audio->lastError();
  EXPECT_EQ(Mix_Playing(-1), 2);
  Mix_HaltChannel(-1);  // the device has finished with everything: the game's clock has not
  const double coinLength = bank.durationSeconds("coin");
  audio->update(coinLength / 2);
  EXPECT_EQ(audio->state(coin), State::Playing);
  audio->update(coinLength / 2);
  EXPECT_EQ(audio->state(coin), State::Stopped);
  EXPECT_EQ(audio->state(tune), State::Playing);

  audio->setMuted(false);
  EXPECT_EQ(Mix_Volume(-1, -1), MIX_MAX_VOLUME);
}

// SDL's own WAV reader must see exactly our samples: that is how they reach the mixer.
TEST(Wav, SdlReadsBackOurSamplesFromMemoryAndFromFile) {
  const SoundData& coin = *test::gameSounds().find("coin");
  const std::vector<std::uint8_t> bytes = encodeWav(coin);
  const auto path = std::filesystem::temp_directory_path() / "kip_audio_test_coin.wav";
  std::string error;
  ASSERT_TRUE(writeWav(coin, path, &error)) << error;

  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    SDL_AudioSpec format{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    SDL_RWops* stream = fromFile ? SDL_RWFromFile(path.c_str(), "rb")
                                 : SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_NE(SDL_LoadWAV_RW(stream, 1, &format, &data, &length), nullptr) << SDL_GetError();
    EXPECT_EQ(format.freq, 44100);
    EXPECT_EQ(format.format, AUDIO_S16LSB);
    EXPECT_EQ(format.channels, 1);
    ASSERT_EQ(length, coin.samples.size() * 2);
    std::vector<std::int16_t> decoded(coin.samples.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      decoded[i] = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    EXPECT_EQ(decoded, coin.samples);
    SDL_FreeWAV(data);
  }
  std::filesystem::remove(path);
}

TEST(Wav, UnwritablePathIsNamed) {
  std::string error;
  EXPECT_FALSE(writeWav(*test::gameSounds().find("coin"), "/nonexistent/kip/out.wav", &error));
  EXPECT_NE(error.find("/nonexistent/kip/out.wav"), std::string::npos) << error;
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

// What SDL2_mixer itself will play a source at: its channel's volume times its sound's.
int mixerLevel() {
  for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel)
    if (Mix_Playing(channel)) return Mix_Volume(channel, -1) * Mix_VolumeChunk(Mix_GetChunk(channel), -1) / MIX_MAX_VOLUME;
  return -1;
}

TEST_F(MixerAudio, TheKindsVolumesReachTheDeviceAndTheMuteStaysOnTop) {
  audio->setVolume(SoundKind::Music, 0.25f);
  audio->setVolume(SoundKind::Effects, 0.75f);
  // One sound at a time, so the playing channel is the one asked about.
  const SourceId tune = audio->play("music_stage", true, true);
  ASSERT_NE(tune, kNoSource) << audio->lastError();
  EXPECT_EQ(mixerLevel(), 32) << "started at the music's volume";
  EXPECT_FLOAT_EQ(audio->level(tune), 0.25f);
  audio->setVolume(SoundKind::Music, 0.5f);
  EXPECT_EQ(mixerLevel(), 64) << "a playing tune follows its volume";
  audio->setVolume(SoundKind::Effects, 0.0f);
  EXPECT_EQ(mixerLevel(), 64) << "the effects' volume leaves the music alone";
  audio->setMuted(true);
  EXPECT_EQ(mixerLevel(), 0);
  EXPECT_EQ(audio->level(tune), 0.0f);
  audio->setMuted(false);
  EXPECT_EQ(mixerLevel(), 64);
  audio->stop(tune);

  audio->setVolume(SoundKind::Effects, 0.75f);
  const SourceId coin = audio->play("coin", false, false);
  ASSERT_NE(coin, kNoSource) << audio->lastError();
  EXPECT_EQ(mixerLevel(), 96);
  EXPECT_FLOAT_EQ(audio->level(coin), 0.75f);
}

TEST(LateMixerAudio, VolumesSetBeforeTheDeviceHoldOnIt) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SoundBank bank;
  std::string error;
  ASSERT_TRUE(bank.load(test::soundsFile(), &error, Synthesis::Later)) << error;
  std::vector<std::string> told;
  auto audio = startMixerAudio(bank, [&](const std::string& why) { told.push_back(why); }, true);
  audio->setVolume(SoundKind::Music, 0.5f);
  const SourceId tune = audio->play("music_stage", true, true);
  ASSERT_NE(tune, kNoSource) << audio->lastError();
  EXPECT_EQ(audio->level(tune), 0.5f);
  audio->openDevice();
  for (double waited = 0; waited < 10 && !audio->onDevice() && told.empty(); waited += 0.001) {
    SDL_Delay(1);
    audio->update(0.001);
  }
  if (!audio->onDevice()) GTEST_SKIP() << "the dummy device did not open here: " << told.front();
  EXPECT_EQ(mixerLevel(), 64);
  EXPECT_FLOAT_EQ(audio->level(tune), 0.5f);
}

}  // namespace
}  // namespace kip
