// What the notes of a sounds file turn into: pitch, timing, level and silence where it belongs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/audio/AudioTestKit.h"

namespace kip {
namespace {

using test::bankFrom;
using test::fullScale;

// One sound "s" with one voice made of `fields`.
std::string oneVoice(const std::string& fields, const std::string& soundFields = "") {
  // soundFields is pasted directly before "voices", so text passed there must end in a comma, as
  // in "tempo": 120, with the default empty string adding nothing.
  return R"({"sounds": {"s": {)" + soundFields + R"("voices": [{)" + fields + "}]}}}";
}

// A missing sound gives an empty one, so the expectations fail instead of a null pointer being
// followed. The result refers into the bank, which therefore has to outlive it.
const SoundData& only(const SoundBank& bank) {
  static const SoundData empty;
  const SoundData* sound = bank.find("s");
  return sound ? *sound : empty;
}

// Frequency from upward zero crossings between two times.
double measuredHz(const SoundData& sound, double from, double to) {
  // Seconds become a sample index by truncation: 0.25 s at 44100 Hz is sample 11025.
  const auto first = static_cast<std::size_t>(from * sound.sampleRate);
  // The end is clamped to the samples there are, so a window reaching past the sound stays within
  // the vector.
  const auto last = std::min(sound.samples.size(), static_cast<std::size_t>(to * sound.sampleRate));
  int crossings = 0;
  std::size_t firstCrossing = 0;
  std::size_t lastCrossing = 0;
  for (std::size_t i = first + 1; i < last; ++i) {
    // Only the step from below zero to zero or above counts, which gives one crossing per period
    // on the plain waveforms measured here.
    if (sound.samples[i - 1] < 0 && sound.samples[i] >= 0) {
      if (crossings == 0) firstCrossing = i;
      lastCrossing = i;
      ++crossings;
    }
  }
  // Two crossings are needed to span one period, and a single one would make the divisor below
  // zero. Silence therefore measures as 0 Hz.
  if (crossings < 2) return 0.0;
  // n crossings enclose n - 1 periods. For 440 Hz over half a second, about 220 crossings enclose
  // 219 periods in some 21950 samples, and 219 * 44100 / 21950 is 440.
  return (crossings - 1) * static_cast<double>(sound.sampleRate) / (lastCrossing - firstCrossing);
}

// The window includes its start and excludes its end. An empty window gives 0, the same as
// silence.
double peakBetween(const SoundData& sound, double from, double to) {
  double peak = 0.0;
  const auto last = std::min(sound.samples.size(), static_cast<std::size_t>(to * sound.sampleRate));
  for (auto i = static_cast<std::size_t>(from * sound.sampleRate); i < last; ++i) {
    peak = std::max(peak, std::abs(fullScale(sound.samples[i])));
  }
  return peak;
}

TEST(Synthesizer, NotesSoundAtTheirPitchOnEveryWaveform) {
  struct Case {
    const char* wave;
    const char* note;
    double hz;
  };
  // A note can be a name with an octave or a plain number of hertz, as in "1000".
  const Case cases[] = {
      {"sine", "A4", 440.0},      {"sine", "A3", 220.0},     {"sine", "C5", 523.25},
      {"sine", "F#5", 739.99},    {"sine", "Bb3", 233.08},   {"sine", "1000", 1000.0},
      {"square", "A4", 440.0},    {"triangle", "A4", 440.0}, {"saw", "A4", 440.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wave) + " " + c.note);
    const SoundBank bank = bankFrom(oneVoice(R"("wave": ")" + std::string(c.wave) +
                                             R"(", "volume": 0.5, "notes": ")" + c.note + ":1\""));
    // The middle half second avoids the fades at both ends. The tolerance of 0.5 % is 2.2 Hz at
    // A4, far less than the 26 Hz to the next semitone.
    EXPECT_NEAR(measuredHz(only(bank), 0.25, 0.75), c.hz, c.hz * 0.005);
  }
}

TEST(Synthesizer, GlideMovesFromTheFirstPitchToTheSecond) {
  const SoundBank bank = bankFrom(oneVoice(R"("wave": "sine", "volume": 0.5, "notes": "220>880:1")"));
  // The first window tells the shape of the glide. Rising by equal ratios it averages about 239 Hz
  // here, within the bounds, while rising by equal steps in hertz would average about 260 and
  // fail.
  EXPECT_NEAR(measuredHz(only(bank), 0.02, 0.1), 232.0, 20.0);
  EXPECT_NEAR(measuredHz(only(bank), 0.9, 0.98), 835.0, 60.0);
}

TEST(Synthesizer, LengthsFollowTempoStartRepeatAndLength) {
  struct Case {
    const char* label;
    std::string json;
    double seconds;
  };
  const Case cases[] = {
      {"a beat is a second by default", oneVoice(R"("wave": "sine", "notes": "C4:1.5")"), 1.5},
      {"tempo 120 halves a beat", oneVoice(R"("wave": "sine", "notes": "C4:2")", R"("tempo": 120, )"), 1.0},
      {"triplets add up", oneVoice(R"("wave": "sine", "notes": "C4:1/3 D4:1/3 E4:1/3")"), 1.0},
      {"bars are only marks", oneVoice(R"("wave": "sine", "notes": "C4:0.5 | D4:0.5 |")"), 1.0},
      {"start delays the voice", oneVoice(R"("wave": "sine", "start": 0.5, "notes": "C4:1")"), 1.5},
      {"repeat plays it again", oneVoice(R"("wave": "sine", "repeat": 3, "notes": "C4:0.5 r:0.5")"), 3.0},
      {"trailing rests count", oneVoice(R"("wave": "sine", "notes": "C4:0.5 r:1")"), 1.5},
      {"length pads the end", oneVoice(R"("wave": "sine", "notes": "C4:1")", R"("length": 4, "tempo": 120, )"), 2.0},
      {"bar strings join", oneVoice(R"("wave": "sine", "notes": ["C4:1", "D4:1 E4:1"])"), 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SoundBank bank = bankFrom(c.json);
    // The count must be exact: 1.5 s is 66150 samples, and three thirds of a beat must come to
    // 44100 with none lost in rounding.
    EXPECT_EQ(only(bank).samples.size(), static_cast<std::size_t>(std::lround(c.seconds * 44100)));
  }
}

TEST(Synthesizer, LevelIsSustainTimesVoiceTimesSoundVolumeAndVoicesAdd) {
  struct Case {
    const char* label;
    std::string json;
    double level;
  };
  const std::string sustainHalf = R"(, "envelope": {"attack": 0.01, "decay": 0.05, "sustain": 0.5})";
  // The expected levels are products: 0.6 * 0.5 is 0.3, halved again by the sound volume to 0.15.
  // Two equal voices of 0.4 * 0.5 run in step and add up to 0.4.
  const Case cases[] = {
      {"voice volume", oneVoice(R"("wave": "sine", "volume": 0.6, "notes": "A4:1")" + sustainHalf), 0.3},
      {"sound volume too",
       oneVoice(R"("wave": "sine", "volume": 0.6, "notes": "A4:1")" + sustainHalf, R"("volume": 0.5, )"), 0.15},
      {"two voices add",
       R"({"sounds": {"s": {"voices": [{"wave": "sine", "volume": 0.4, "notes": "A4:1")" + sustainHalf +
           R"(}, {"wave": "sine", "volume": 0.4, "notes": "A4:1")" + sustainHalf + "}]}}}",
       0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SoundBank bank = bankFrom(c.json);
    // Attack and decay are over after 0.06 s, so this window sees the sustain level alone.
    EXPECT_NEAR(peakBetween(only(bank), 0.4, 0.6), c.level, 0.005);
  }
}

TEST(Synthesizer, RestsAreSilentAndEveryNoteReturnsToSilence) {
  // Envelope ramps of zero in the data still get a short fade: notes next to each other must
  // not click where one ends and the next begins.
  const SoundBank bank = bankFrom(oneVoice(
      R"("wave": "square", "volume": 0.5, "notes": "C5:0.25 E5:0.25 r:0.25 G5:0.25",
         "envelope": {"attack": 0, "decay": 0, "sustain": 1, "release": 0})"));
  const SoundData& sound = only(bank);
  // The fixed indices below rely on this length, so a wrong one must end the test here.
  ASSERT_EQ(sound.samples.size(), 44100u);
  // A rest must be exactly zero, with no tail of the note before it.
  EXPECT_EQ(peakBetween(sound, 0.5, 0.75), 0.0);
  // These are the starts of the four quarter-second slots, 11025 samples apart.
  for (std::size_t boundary : {0u, 11025u, 22050u, 33075u}) {
    EXPECT_LT(std::abs(fullScale(sound.samples[boundary])), 0.01) << "at sample " << boundary;
  }
  EXPECT_LT(std::abs(fullScale(sound.samples.back())), 0.01);
  EXPECT_NEAR(peakBetween(sound, 0.05, 0.2), 0.5, 0.05) << "full level between the fades";
}

TEST(Synthesizer, NarrowPulseIsCentredOnSilence) {
  const SoundBank bank = bankFrom(oneVoice(R"("wave": "square", "duty": 0.125, "volume": 0.4, "notes": "A4:1")"));
  const SoundData& sound = only(bank);
  double sum = 0.0;
  // Half a second holds 220 whole periods of A4, so no partial period tilts the mean. A pulse high
  // for one eighth of the time and swinging between plus and minus 0.4 would average -0.3 if it
  // were not centred.
  for (std::size_t i = 11025; i < 33075; ++i) sum += fullScale(sound.samples[i]);
  EXPECT_NEAR(sum / 22050.0, 0.0, 0.005);
}

TEST(Synthesizer, NoiseFollowsItsSeed) {
  auto noise = [](const std::string& seed) {
    // The lambda returns the samples by value, so they are copied before the temporary bank is
    // gone.
    return only(bankFrom(oneVoice(R"("wave": "noise", "volume": 0.5, "notes": "4000:0.2")" + seed))).samples;
  };
  EXPECT_EQ(noise(R"(, "seed": 7)"), noise(R"(, "seed": 7)"));
  EXPECT_NE(noise(R"(, "seed": 7)"), noise(R"(, "seed": 8)"));
}

}  // namespace
}  // namespace kip
