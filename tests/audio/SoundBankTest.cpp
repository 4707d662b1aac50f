// The game's sounds file, and how a wrong sounds file is refused.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/audio/AudioTestKit.h"

namespace kip {
namespace {

using test::fullScale;
using test::gameSounds;

// The names are written out here instead of being taken from the bank, so a sound missing from the
// file fails its lookup below rather than quietly dropping out of the loop.
const char* const kGameSoundNames[] = {
    "jump",   "bomb",         "coin",   "power",       "pwrface",     "death",      "clear",
    "bonus",  "appear",       "enemy_appear",          "button",      "music_stage", "music_power",
    "music_title"};

TEST(GameSounds, EveryNamedSoundIsAudibleWithHeadroomAndStartsAndEndsAtSilence) {
  const SoundBank& bank = gameSounds();
  for (const char* name : kGameSoundNames) {
    SCOPED_TRACE(name);
    const SoundData* sound = bank.find(name);
    // The pointer is dereferenced from here on, so a missing sound has to end the test. A fatal
    // assertion leaves the whole test, which means the names after it go unchecked in that run.
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->sampleRate, 44100);
    // More than 100 samples keeps front(), back() and the two eight-sample windows below within
    // range, and keeps those windows from overlapping.
    ASSERT_GT(sound->samples.size(), 100u);
    const auto& s = sound->samples;

    double peak = 0.0;
    for (std::int16_t sample : s) peak = std::max(peak, std::abs(fullScale(sample)));
    EXPECT_GT(peak, 0.05) << "too quiet to hear under the music";
    // Well below full scale: nothing clips, and an effect over the music still has room.
    EXPECT_LT(peak, 0.9);

    // No click at either end: the first and last samples are at silence and the level only
    // ramps up over the first few samples (a missing envelope would start near full level).
    EXPECT_LT(std::abs(fullScale(s.front())), 0.005);
    EXPECT_LT(std::abs(fullScale(s.back())), 0.005);
    double edgePeak = 0.0;
    // Index i walks inwards from both ends at once. Eight samples at 44100 Hz are about 0.18 ms,
    // so the check covers only the very start of a fade.
    for (std::size_t i = 0; i < 8; ++i) {
      edgePeak = std::max({edgePeak, std::abs(fullScale(s[i])), std::abs(fullScale(s[s.size() - 1 - i]))});
    }
    // The limit is ten times the one for the outermost samples, which leaves the ramp room to rise
    // within the window.
    EXPECT_LT(edgePeak, 0.05);
  }
}

TEST(GameSounds, TunesLoopAndLastAsLongAsTheGameNeeds) {
  struct Case {
    const char* name;
    bool loops;
    double minSeconds;
    double maxSeconds;
  };
  // Both bounds are inclusive and in seconds. They are ranges so that a tune can be edited without
  // touching the test, except for music_power, which is held to within 0.1 s of its 6 s.
  const Case cases[] = {
      {"music_stage", true, 8.0, 16.0},
      // Power mode lasts 6 s and the stage music comes back when it ends.
      {"music_power", true, 5.9, 6.1},
      {"music_title", true, 4.0, 30.0},
      {"clear", false, 1.5, 2.5},
      {"bonus", false, 1.5, 5.0},
      {"jump", false, 0.05, 0.4},
      {"button", false, 0.02, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoundData* sound = gameSounds().find(c.name);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->loops, c.loops);
    EXPECT_GE(sound->durationSeconds(), c.minSeconds);
    EXPECT_LE(sound->durationSeconds(), c.maxSeconds);
    // The length asked for by name through the bank must agree with the one the sound itself
    // reports.
    EXPECT_DOUBLE_EQ(gameSounds().durationSeconds(c.name), sound->durationSeconds());
  }
  // An unknown name is answered with a length of exactly zero, not with a failure.
  EXPECT_EQ(gameSounds().durationSeconds("no_such_sound"), 0.0);
}

TEST(GameSounds, SynthesisIsTheSameOnEveryLoad) {
  // Noise voices included: the same file must give the same samples run after run.
  SoundBank again;
  std::string error;
  ASSERT_TRUE(again.load(test::soundsFile(), &error)) << error;
  // The lists must match before the loop, because it dereferences what find() returns from both
  // banks for each name.
  ASSERT_EQ(again.names(), gameSounds().names());
  for (const std::string& name : again.names()) {
    // Whole sample vectors are compared, so a different length or a single sample off by one step
    // fails.
    EXPECT_EQ(again.find(name)->samples, gameSounds().find(name)->samples) << name;
  }
}

TEST(SoundsFile, FaultsAreRefusedNamingFileSoundAndField) {
  struct Case {
    const char* label;
    std::string json;
    // Each of these must occur somewhere in the message. Their order and the wording between them
    // are left free.
    std::vector<std::string> mentions;
  };
  // Wraps a body as the only sound of a file: sound("{}") gives {"sounds": {"coin": {}}}, which is
  // why the messages name 'coin'.
  auto sound = [](const std::string& body) {
    return R"({"sounds": {"coin": )" + body + "}}";
  };
  // Goes one level further and makes the fields the only voice of that sound. Messages count
  // voices from 1, so a fault in it is reported as voice 1.
  auto voice = [&](const std::string& fields) {
    return sound(R"({"voices": [{)" + fields + "}]}");
  };
  // Most entries break one rule in otherwise good text, so the message can be tied to that rule.
  // Some depend on sums: the looping sound has voices of 4 and 3 beats, and 1000 beats at a tempo
  // of 1 per minute would last 60000 s against the 120 s allowed.
  const Case cases[] = {
      {"broken JSON", R"({"sounds": {"coin": )", {"not valid JSON", "line 1"}},
      {"not an object", "[1, 2]", {"JSON object"}},
      {"misspelt top field", R"({"sound": {}})", {"field 'sound'", "unknown field"}},
      {"no sounds", R"({"sounds": {}})", {"field 'sounds'"}},
      {"bad sound name", R"({"sounds": {"a coin": {"voices": []}}})", {"sound 'a coin'", "name"}},
      {"no voices", sound("{}"), {"sound 'coin'", "field 'voices'", "missing"}},
      {"empty voices", sound(R"({"voices": []})"), {"sound 'coin'", "field 'voices'"}},
      {"unknown wave", voice(R"("wave": "sqaure", "notes": "C5:1")"),
       {"sound 'coin'", "voice 1", "field 'wave'", "sqaure"}},
      {"no wave", voice(R"("notes": "C5:1")"), {"voice 1", "field 'wave'", "missing"}},
      {"no notes", voice(R"("wave": "sine")"), {"voice 1", "field 'notes'", "missing"}},
      {"unknown pitch", voice(R"("wave": "sine", "notes": "C5:1 H5:1")"),
       {"field 'notes'", "note 2 'H5:1'", "unknown pitch"}},
      {"no length", voice(R"("wave": "sine", "notes": "C5")"), {"field 'notes'", "length"}},
      {"zero length", voice(R"("wave": "sine", "notes": "C5:0")"), {"field 'notes'", "'0'"}},
      {"too high", voice(R"("wave": "sine", "notes": "30000:1")"), {"field 'notes'", "above"}},
      {"misspelt voice field", voice(R"("wave": "sine", "volum": 0.5, "notes": "C5:1")"),
       {"voice 1", "field 'volum'", "unknown field"}},
      {"loud sound volume", sound(R"({"volume": 1.5, "voices": [{"wave": "sine", "notes": "C5:1"}]})"),
       {"sound 'coin'", "field 'volume'", "from 0 to 1", "1.5"}},
      {"sustain not a number",
       voice(R"("wave": "sine", "notes": "C5:1", "envelope": {"sustain": "high"})"),
       {"voice 1", "field 'envelope.sustain'", "must be a number"}},
      {"misspelt envelope field",
       voice(R"("wave": "sine", "notes": "C5:1", "envelope": {"atack": 0.1})"),
       {"field 'envelope.atack'", "unknown field"}},
      {"duty on a triangle", voice(R"("wave": "triangle", "duty": 0.25, "notes": "C5:1")"),
       {"field 'duty'", "square"}},
      {"repeat zero", voice(R"("wave": "sine", "repeat": 0, "notes": "C5:1")"), {"field 'repeat'"}},
      {"loop with a short voice",
       sound(R"({"loop": true, "voices": [{"wave": "sine", "notes": "C4:4"},
                                           {"wave": "sine", "notes": "C3:3"}]})"),
       {"sound 'coin'", "voice 2", "lasts 3 beats", "loops after 4"}},
      {"clipping", sound(R"({"voices": [{"wave": "square", "notes": "C4:1"},
                                        {"wave": "square", "notes": "C4:1"}]})"),
       {"sound 'coin'", "clip"}},
      {"only rests", voice(R"("wave": "sine", "notes": "r:1")"), {"sound 'coin'", "silent"}},
      {"far too long", sound(R"({"tempo": 1, "voices": [{"wave": "sine", "notes": "C4:1000"}]})"),
       {"sound 'coin'", "at most 120 s"}},
  };

  // One bank serves all the cases. It starts with a good sound so that a refused load has
  // something it could wrongly replace or clear.
  SoundBank bank;
  std::string error;
  ASSERT_TRUE(bank.loadText(R"({"sounds": {"ok": {"voices": [{"wave": "sine", "notes": "A4:0.1"}]}}})",
                            "good.json", &error))
      << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clearing the text keeps the message of one case from satisfying the checks of the next.
    error.clear();
    EXPECT_FALSE(bank.loadText(c.json, "bad.json", &error));
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the message begins with the file name.
    EXPECT_EQ(error.rfind("bad.json: ", 0), 0u) << error;
    for (const std::string& part : c.mentions) EXPECT_NE(error.find(part), std::string::npos) << error;
    // A refused file changes nothing: the sounds loaded before are all still there.
    EXPECT_EQ(bank.names(), std::vector<std::string>{"ok"});
  }
}

TEST(SoundsFile, MissingFileIsNamed) {
  SoundBank bank;
  std::string error;
  EXPECT_FALSE(bank.load("/nonexistent/kip/sounds.json", &error));
  // The message has to give both the path and the cause, checked separately so that their order
  // stays free.
  EXPECT_NE(error.find("/nonexistent/kip/sounds.json"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// Loaded for later, the bank knows every length at once and has no samples; synthesis then
// gives what a load that synthesizes gives, and refuses what that load refuses, naming it.
TEST(SoundsLater, LengthsAtOnceSamplesOnSynthesisTheSameAsAtLoad) {
  SoundBank later;
  std::string error;
  ASSERT_TRUE(later.load(test::soundsFile(), &error, Synthesis::Later)) << error;
  EXPECT_FALSE(later.synthesized());
  ASSERT_EQ(later.names(), gameSounds().names());
  for (const std::string& name : later.names()) {
    // Lengths are compared exactly: the one known before synthesis must be the final one, not an
    // estimate.
    EXPECT_EQ(later.durationSeconds(name), gameSounds().durationSeconds(name)) << name;
    // find() already returns an entry at this stage; only its samples are empty.
    EXPECT_TRUE(later.find(name)->samples.empty()) << name;
  }
  // The flag is set before the call, so synthesis is stopped from the outset. It then returns
  // false with no error text, which is how a caller tells a stop from a fault.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(later.synthesize(&error, &stop));
  EXPECT_TRUE(error.empty()) << error;
  // The same bank is used again after the stop: a stopped synthesis must leave it able to run to
  // completion later.
  ASSERT_TRUE(later.synthesize(&error)) << error;
  EXPECT_TRUE(later.synthesized());
  for (const std::string& name : later.names()) {
    EXPECT_EQ(later.find(name)->samples, gameSounds().find(name)->samples) << name;
    // The frame count must equal the number of samples that synthesis really produced.
    EXPECT_EQ(later.find(name)->samples.size(), later.find(name)->frames) << name;
  }

  // Only 'roar' is at fault: its two square voices at full volume play the same note and add up
  // past full scale. The sound 'quiet' is fine, so the message must pick the right one of the two.
  const std::string loud = R"({"sounds": {"quiet": {"voices": [{"wave": "sine", "notes": "A4:1", "volume": 0.5}]},
                                          "roar": {"volume": 1, "voices": [{"wave": "square", "notes": "A4:1"}, {"wave": "square", "notes": "A4:1"}]}}})";
  SoundBank clipping;
  EXPECT_FALSE(clipping.loadText(loud, "loud.json", &error));
  // Clipping shows only once samples are added together, so the same text is accepted here, its
  // lengths are known, and the refusal comes from synthesize().
  ASSERT_TRUE(clipping.loadText(loud, "loud.json", &error, Synthesis::Later)) << error;
  EXPECT_GT(clipping.durationSeconds("roar"), 0.0);
  EXPECT_FALSE(clipping.synthesize(&error));
  EXPECT_NE(error.find("loud.json: sound 'roar'"), std::string::npos) << error;
  EXPECT_NE(error.find("clip"), std::string::npos) << error;
}

}  // namespace
}  // namespace kip
