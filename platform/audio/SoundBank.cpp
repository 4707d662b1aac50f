/*
 * Turns JSON text into a bank of named sounds, each with its length and, at once or later, its
 * 16-bit samples. loadText hands every entry to parseSound, which goes down through parseVoice and
 * parseNotes to build a Score; render then turns a Score into samples. The helpers report a fault
 * by throwing LoadError, and loadText and synthesize turn that into false plus a message. New
 * sounds are gathered in local maps and moved into the bank only after the last one has passed, so
 * a failed load changes nothing. With Synthesis::Later the scores wait in pending_ until
 * synthesize() has worked through them.
 */
#include "platform/audio/SoundBank.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/audio/Synthesizer.h"
#include "platform/core/WholeFile.h"

namespace kip {

namespace {

using nlohmann::json;

// A bad file is refused with the first fault found; the message is the whole of it.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Long enough for any tune we write, short enough that a typo in a tempo or a repeat count
// cannot ask for gigabytes.
constexpr double kMaxSoundSeconds = 120.0;
// parseVoice copies the notes out this many times before parseSound measures the length in
// seconds, so the time limit alone would come too late to bound the memory.
constexpr int kMaxRepeat = 1000;

// Where in the file we are, for messages: "sound 'coin', voice 2, field 'notes'".
struct Place {
  // Empty for fields at the top level of the file; field() then leaves the sound out of the
  // message.
  std::string sound;
  int voice = 0;  // 1-based; 0 = not inside a voice

  std::string field(std::string_view name) const {
    std::string text;
    if (!sound.empty()) text += "sound '" + sound + "', ";
    if (voice > 0) text += "voice " + std::to_string(voice) + ", ";
    text += "field '" + std::string(name) + "'";
    return text;
  }
  std::string here() const {
    std::string text = "sound '" + sound + "'";
    if (voice > 0) text += ", voice " + std::to_string(voice);
    return text;
  }
};

// Long values are cut to 37 bytes plus three dots, so the quoted part of a message stays within
// 40.
std::string shown(const json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// Refusing unknown keys means a misspelt optional field is reported instead of quietly leaving its
// default in force. The prefix only changes the message: "atack" inside an envelope is named
// 'envelope.atack'.
void onlyFields(const json& object, std::initializer_list<std::string_view> allowed,
                const Place& place, std::string_view prefix = "") {
  for (const auto& [key, value] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      std::string list;
      for (std::string_view name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
      throw LoadError(place.field(std::string(prefix) + key) + ": unknown field (known: " + list + ")");
    }
  }
}

// An absent field returns the fallback without a range check, so a fallback may lie outside the
// range. That is how lowpass works: left out it gives 0, no filter, while a written 0 is refused
// because its low end is exclusive.
double number(const json& object, const char* key, double fallback, double low, double high,
              const Place& place, bool lowInclusive = true, std::string_view prefix = "") {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  const std::string field = place.field(std::string(prefix) + key);
  if (!it->is_number()) {
    throw LoadError(field + ": must be a number, got " + shown(*it));
  }
  const double value = it->get<double>();
  const bool tooLow = lowInclusive ? value < low : value <= low;
  if (tooLow || value > high) {
    // A stream prints 0.05 as "0.05", where std::to_string would give "0.050000".
    std::ostringstream range;
    range << (lowInclusive ? "from " : "above ") << low << (lowInclusive ? " to " : " up to ")
          << high;
    throw LoadError(field + ": must be " + range.str() + ", got " + shown(*it));
  }
  return value;
}

// The whole text must be a number: for "1.5x" from_chars stops at the x, so ptr differs from end
// and the result is false. It also accepts "inf" and "nan", hence the isfinite test. `out` may
// have been written even when this returns false.
bool parseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// "0.5", "2" or a fraction such as "1/3" for triplets.
bool parseBeats(std::string_view text, double& out) {
  // Splits at the first slash, so "1/2/3" fails because "2/3" is not a plain number. Zero and
  // negative parts are refused, which also rules out dividing by zero.
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return parseNumber(text, out) && out > 0.0;
  double top = 0.0;
  double bottom = 0.0;
  if (!parseNumber(text.substr(0, slash), top) || !parseNumber(text.substr(slash + 1), bottom)) {
    return false;
  }
  if (top <= 0.0 || bottom <= 0.0) return false;
  out = top / bottom;
  return true;
}

// "A4" (440 Hz), "F#5", "Bb3", or a frequency in Hz such as "1200".
bool parsePitch(std::string_view text, double& hz, std::string& why) {
  // Reached by ":1", and by a glide with one end left out, such as "C4>:1".
  if (text.empty()) {
    why = "a pitch is missing";
    return false;
  }
  const char letter = text[0];
  // A leading digit alone decides that this is a frequency; "-5" or ".5" therefore ends up as an
  // unknown pitch below.
  if (letter >= '0' && letter <= '9') {
    if (!parseNumber(text, hz) || hz <= 0.0) {
      why = "'" + std::string(text) + "' is not a frequency";
      return false;
    }
    // Half the sample rate, 22050 Hz, is itself refused. Note names need no such test: the highest
    // one accepted, B#8, is about 8372 Hz.
    if (hz >= kSampleRate / 2.0) {
      why = "'" + std::string(text) + "' Hz is above the " + std::to_string(kSampleRate / 2) +
            " Hz our sample rate can carry";
      return false;
    }
    return true;
  }
  static constexpr int kSemitoneOfLetter[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (letter < 'A' || letter > 'G') {
    why = "unknown pitch '" + std::string(text) +
          "' (write a note such as C4, F#5, Bb3, a frequency in Hz such as 440, or r for a rest)";
    return false;
  }
  // Octaves start at C, so A and B carry the largest offsets, 9 and 11.
  int semitone = kSemitoneOfLetter[letter - 'A'];
  std::size_t at = 1;
  if (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
    // The result may be -1 or 12, which correctly crosses into the next octave: Cb4 becomes 5 * 12
    // - 1 = 59, the same as B3.
    semitone += text[at] == '#' ? 1 : -1;
    ++at;
  }
  // Exactly one character must remain. The size test comes first so that text[at] is not read past
  // the end for input such as "C" or "F#".
  if (at + 1 != text.size() || text[at] < '0' || text[at] > '8') {
    why = "unknown pitch '" + std::string(text) + "' (the octave is one digit from 0 to 8, as in C4)";
    return false;
  }
  const int octave = text[at] - '0';
  // MIDI numbering, where A4 is 69: (4 + 1) * 12 + 9. F#5 gives 72 + 6 = 78, nine semitones above
  // A4, so 440 * 2^(9/12), about 740 Hz.
  const int midi = (octave + 1) * 12 + semitone;
  hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
  return true;
}

// Notes are written "PITCH:BEATS", "PITCH>PITCH:BEATS" for a glide, "r:BEATS" for a rest,
// separated by spaces; "|" may mark bars and is skipped.
std::vector<Note> parseNotes(std::string_view text, const Place& place) {
  std::vector<Note> notes;
  std::size_t pos = 0;
  // Counts notes and rests from 1 but not bar marks, so in "C4:1 | D4" the fault is reported at
  // note 2.
  int index = 0;
  while (pos < text.size()) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view token = text.substr(pos, end - pos);
    pos = end;
    // Trailing spaces produce one last empty token. A bar mark must stand alone: "|C4:1" is read
    // as the pitch "|C4" and refused.
    if (token.empty() || token == "|") continue;
    ++index;
    // Always throws; the lines after each call rely on that, for instance on `colon` being a real
    // position.
    auto fail = [&](const std::string& why) {
      throw LoadError(place.field("notes") + ": note " + std::to_string(index) + " '" +
                      std::string(token) + "': " + why);
    };
    const auto colon = token.rfind(':');
    if (colon == std::string_view::npos) fail("needs a length in beats after ':', as in C4:1");
    Note note;
    if (!parseBeats(token.substr(colon + 1), note.beats)) {
      fail("the length '" + std::string(token.substr(colon + 1)) +
           "' is not a positive number of beats");
    }
    const std::string_view pitch = token.substr(0, colon);
    std::string why;
    if (pitch == "r") {
      // Both frequencies stay 0, which is harmless because the synthesizer skips rests and only
      // moves on by their beats.
      note.rest = true;
    } else {
      const auto arrow = pitch.find('>');
      // Without an arrow, substr(0, npos) is the whole pitch and both ends get the same frequency.
      // "C4>G4:1/2" gives beats 0.5, from C4, to G4.
      const std::string_view from = pitch.substr(0, arrow);
      const std::string_view to = arrow == std::string_view::npos ? from : pitch.substr(arrow + 1);
      if (!parsePitch(from, note.fromHz, why) || !parsePitch(to, note.toHz, why)) fail(why);
    }
    notes.push_back(note);
  }
  return notes;
}

std::uint32_t defaultSeed(std::string_view sound, int voice) {
  // FNV-1a of the sound's name and the voice number: every noise voice gets its own, stable hiss.
  std::uint32_t hash = 2166136261u;
  // Where plain char is signed, a byte above 127 would be negative; the cast keeps the hash the
  // same on every platform.
  for (char c : sound) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return (hash ^ static_cast<std::uint32_t>(voice)) * 16777619u;
}

Envelope parseEnvelope(const json& value, const Place& place) {
  if (!value.is_object()) {
    throw LoadError(place.field("envelope") + ": must be an object with attack, decay, "
                    "sustain, release, got " + shown(value));
  }
  onlyFields(value, {"attack", "decay", "sustain", "release"}, place, "envelope.");
  Envelope e;
  // Each fallback is the default already in `e`, so {"attack": 0.1} keeps decay 0.05, sustain 0.7
  // and release 0.03. Sustain is a level and stops at 1; the others are seconds.
  auto sub = [&](const char* key, double fallback, double high) {
    return number(value, key, fallback, 0.0, high, place, true, "envelope.");
  };
  e.attack = sub("attack", e.attack, 10.0);
  e.decay = sub("decay", e.decay, 10.0);
  e.sustain = sub("sustain", e.sustain, 1.0);
  e.release = sub("release", e.release, 10.0);
  return e;
}

Waveform parseWave(const json& object, const Place& place) {
  auto it = object.find("wave");
  if (it == object.end()) {
    throw LoadError(place.field("wave") + ": missing (square, triangle, saw, sine or noise)");
  }
  static const std::pair<const char*, Waveform> kWaves[] = {
      {"square", Waveform::Square}, {"triangle", Waveform::Triangle}, {"saw", Waveform::Saw},
      {"sine", Waveform::Sine},     {"noise", Waveform::Noise}};
  // A value that is not a string falls through to the same error as an unknown name.
  if (it->is_string()) {
    for (const auto& [name, wave] : kWaves) {
      if (it->get<std::string>() == name) return wave;
    }
  }
  throw LoadError(place.field("wave") + ": unknown waveform " + shown(*it) +
                  " (square, triangle, saw, sine or noise)");
}

Voice parseVoice(const json& value, const Place& place) {
  if (!value.is_object()) throw LoadError(place.here() + ": must be an object, got " + shown(value));
  onlyFields(value, {"wave", "duty", "volume", "lowpass", "start", "envelope", "notes", "repeat", "seed"},
             place);
  Voice voice;
  voice.wave = parseWave(value, place);
  voice.duty = number(value, "duty", 0.5, 0.05, 0.95, place);
  // Tests for the key itself, since number() returns 0.5 for an absent duty just as for a written
  // one.
  if (value.contains("duty") && voice.wave != Waveform::Square) {
    throw LoadError(place.field("duty") + ": only a square wave has a duty cycle");
  }
  voice.volume = number(value, "volume", 1.0, 0.0, 1.0, place);
  voice.lowpassHz = number(value, "lowpass", 0.0, 0.0, kSampleRate / 2.0, place, false);
  voice.startBeats = number(value, "start", 0.0, 0.0, 10000.0, place);
  if (auto it = value.find("envelope"); it != value.end()) voice.envelope = parseEnvelope(*it, place);
  // Renaming the sound or reordering its voices changes this seed, and so the noise; a "seed"
  // field pins it.
  voice.seed = defaultSeed(place.sound, place.voice);
  if (auto it = value.find("seed"); it != value.end()) {
    // is_number_unsigned holds only for whole numbers without a sign or fraction, so -1 and 1.0
    // are refused before the 64-bit read.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull) {
      throw LoadError(place.field("seed") + ": must be a whole number from 0 to 4294967295, got " +
                      shown(*it));
    }
    voice.seed = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }

  auto notesIt = value.find("notes");
  if (notesIt == value.end()) throw LoadError(place.field("notes") + ": missing");
  std::string text;
  if (notesIt->is_string()) {
    text = notesIt->get<std::string>();
  } else if (notesIt->is_array()) {
    // Tunes are easier to read one bar (or phrase) per string.
    for (const json& part : *notesIt) {
      if (!part.is_string()) {
        throw LoadError(place.field("notes") + ": every entry must be a string of notes, got " +
                        shown(part));
      }
      // The space keeps the last note of one entry apart from the first of the next; without it
      // "C4:1" and "D4:1" would join into "C4:1D4:1".
      text += part.get<std::string>() + " ";
    }
  } else {
    throw LoadError(place.field("notes") + ": must be a string or an array of strings, got " +
                    shown(*notesIt));
  }
  std::vector<Note> once = parseNotes(text, place);
  // Catches an empty string, an empty array and text holding only bar marks.
  if (once.empty()) throw LoadError(place.field("notes") + ": has no notes");

  int repeat = 1;
  if (auto it = value.find("repeat"); it != value.end()) {
    if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > kMaxRepeat) {
      throw LoadError(place.field("repeat") + ": must be a whole number from 1 to " +
                      std::to_string(kMaxRepeat) + ", got " + shown(*it));
    }
    repeat = it->get<int>();
  }
  voice.notes.reserve(once.size() * static_cast<std::size_t>(repeat));
  // Only the notes repeat, not the start offset: four one-beat notes with start 2 and repeat 3
  // last 2 + 12 = 14 beats.
  for (int i = 0; i < repeat; ++i) voice.notes.insert(voice.notes.end(), once.begin(), once.end());
  return voice;
}

// all_of is true for an empty range, so the empty name needs its own test.
bool validName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Keeps the length, which is stored at load, apart from the score, which may wait for synthesis.
struct ParsedSound {
  SoundData sound;  // name, rate, length and loop; no samples yet
  Score score;
};

ParsedSound parseSound(const std::string& name, const json& value) {
  Place place{name, 0};
  if (!validName(name)) {
    throw LoadError("sound '" + name + "': a name uses only letters, digits, '_' and '-'");
  }
  if (!value.is_object()) throw LoadError(place.here() + ": must be an object, got " + shown(value));
  onlyFields(value, {"about", "tempo", "volume", "loop", "length", "voices"}, place);
  // Checked for its type but not kept.
  if (auto it = value.find("about"); it != value.end() && !it->is_string()) {
    throw LoadError(place.field("about") + ": must be a string");
  }

  Score score;
  score.tempo = number(value, "tempo", 60.0, 1.0, 1000.0, place);
  score.volume = number(value, "volume", 1.0, 0.0, 1.0, place);
  // A minimum rather than a cut, because totalBeats() takes the longest of this and the voices:
  // with voices of 6 beats, 8 adds two beats of silence and 4 changes nothing.
  score.lengthBeats = number(value, "length", 0.0, 0.0, 100000.0, place);
  bool loops = false;
  if (auto it = value.find("loop"); it != value.end()) {
    if (!it->is_boolean()) throw LoadError(place.field("loop") + ": must be true or false");
    loops = it->get<bool>();
  }

  auto voicesIt = value.find("voices");
  if (voicesIt == value.end()) throw LoadError(place.field("voices") + ": missing");
  if (!voicesIt->is_array() || voicesIt->empty()) {
    throw LoadError(place.field("voices") + ": must be a non-empty array of voices");
  }
  for (std::size_t i = 0; i < voicesIt->size(); ++i) {
    score.voices.push_back(parseVoice((*voicesIt)[i], Place{name, static_cast<int>(i) + 1}));
  }

  const double total = score.totalBeats();
  // Checked before any sample buffer is allocated. At tempo 120, 240 beats are exactly 120 s and
  // still pass; that is 5,292,000 samples.
  if (score.totalSeconds() > kMaxSoundSeconds) {
    std::ostringstream text;
    text << place.here() << ": lasts " << score.totalSeconds() << " s; a sound may last at most "
         << kMaxSoundSeconds << " s";
    throw LoadError(text.str());
  }
  if (loops) {
    // A voice that ends early leaves a gap at the seam of every repeat: almost always a
    // forgotten beat rather than an intention, so we ask for explicit rests.
    for (std::size_t i = 0; i < score.voices.size(); ++i) {
      const double beats = score.voices[i].lengthBeats();
      // Sums of fractions such as 1/3 are not exact, so equality needs a tolerance. `total`
      // includes the "length" field, so a length beyond the voices is refused here too.
      if (std::abs(beats - total) > 1e-6) {
        std::ostringstream text;
        text << "sound '" << name << "', voice " << i + 1 << ": lasts " << beats
             << " beats but the sound loops after " << total
             << "; every voice of a looping sound must fill it (pad with rests)";
        throw LoadError(text.str());
      }
    }
  }

  ParsedSound parsed;
  parsed.sound.name = name;
  parsed.sound.sampleRate = kSampleRate;
  parsed.sound.loops = loops;
  // Uses the same function that sizes synthesize()'s output, so `frames` matches the later sample
  // count. It must run before the score is moved away below.
  parsed.sound.frames = sampleCount(score, kSampleRate);
  parsed.score = std::move(score);
  return parsed;
}

// The samples of a checked sound; refused when it is silent or would clip. False, with the
// sound left as it was, when `stop` came first.
bool render(const Score& score, SoundData& sound, const std::atomic<bool>* stop = nullptr) {
  const Place place{sound.name, 0};
  const std::vector<float> pcm = synthesize(score, kSampleRate, stop);
  // Must precede the peak test: a stopped synthesis returns an empty buffer, which would otherwise
  // be reported as silent.
  if (stop && stop->load()) return false;
  float peak = 0.0f;
  for (float sample : pcm) peak = std::max(peak, std::abs(sample));
  // The threshold is about three steps of the 16-bit scale.
  if (peak < 1e-4f) throw LoadError(place.here() + ": is silent");
  if (peak > 1.0f) {
    std::ostringstream text;
    text << place.field("volume") << ": the sound peaks at " << peak
         << " of full scale and would clip; lower the sound's or its voices' volume";
    throw LoadError(text.str());
  }

  std::vector<std::int16_t> samples;
  samples.reserve(pcm.size());
  // The peak test above keeps each value within -32767 to 32767, so the narrowing cannot overflow.
  // 0.5 becomes 16383.5 and rounds to 16384.
  for (float sample : pcm) samples.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0f)));
  // Assigned last, so a stop or a fault on the way leaves the sound as it was.
  sound.samples = std::move(samples);
  return true;
}

}  // namespace

bool SoundBank::loadText(std::string_view text, std::string_view sourceName, std::string* error, Synthesis when) {
  const std::string source(sourceName);
  try {
    json root;
    try {
      root = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
      throw LoadError(std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) throw LoadError("the file must hold a JSON object with a 'sounds' field");
    onlyFields(root, {"about", "sounds"}, Place{});
    auto soundsIt = root.find("sounds");
    if (soundsIt == root.end()) throw LoadError("field 'sounds': missing");
    if (!soundsIt->is_object() || soundsIt->empty()) {
      throw LoadError("field 'sounds': must be a non-empty object of sounds by name");
    }
    std::map<std::string, SoundData, std::less<>> loaded;
    std::map<std::string, Score, std::less<>> scores;
    for (const auto& [name, value] : soundsIt->items()) {
      ParsedSound parsed = parseSound(name, value);
      // Rendering here lets one silent or clipping sound refuse the whole file; with
      // Synthesis::Later that fault shows up only in synthesize(). After AtLoad `scores` stays
      // empty, so synthesized() is true at once.
      if (when == Synthesis::AtLoad) render(parsed.score, parsed.sound);
      else scores.emplace(name, std::move(parsed.score));
      loaded.emplace(name, std::move(parsed.sound));
    }
    // Replaces the bank rather than adding to it: earlier sounds and their waiting scores go
    // together, and pointers obtained from find() before this are no longer valid.
    sounds_ = std::move(loaded);
    pending_ = std::move(scores);
    source_ = source;
    if (error) error->clear();
    return true;
  } catch (const LoadError& e) {
    if (error) *error = source + ": " + e.what();
  } catch (const std::exception& e) {
    // Anything the checks above missed still becomes a message, never a crash.
    if (error) *error = source + ": " + e.what();
  }
  return false;
}

bool SoundBank::load(const std::filesystem::path& soundsJson, std::string* error, Synthesis when) {
  const std::optional<std::string> text = readWholeFile(soundsJson);
  if (!text) {
    if (error) *error = soundsJson.string() + ": cannot open the sounds file: " + std::strerror(errno);
    return false;
  }
  return loadText(*text, soundsJson.string(), error, when);
}

bool SoundBank::synthesize(std::string* error, const std::atomic<bool>* stop) {
  // Only `samples` is written here: another thread may read names and lengths meanwhile.
  while (!pending_.empty()) {
    if (stop && stop->load()) return false;
    // Takes the scores in name order. An entry leaves the map only once its samples are stored, so
    // a call after a stop starts again with the interrupted sound.
    auto next = pending_.begin();
    try {
      // The lookup needs no check because loadText fills both maps under the same names and
      // replaces them together. False here means stopped, so *error is left untouched.
      if (!render(next->second, sounds_.find(next->first)->second, stop)) return false;
    } catch (const std::exception& e) {
      // The faulty score stays pending, so synthesized() remains false and another call meets the
      // same sound first.
      if (error) *error = source_ + ": " + e.what();
      return false;
    }
    pending_.erase(next);
  }
  if (error) error->clear();
  return true;
}

// The pointer leads into the map and survives synthesize(), which fills the samples in place. It
// is null for an unknown name.
const SoundData* SoundBank::find(std::string_view name) const {
  auto it = sounds_.find(name);
  return it == sounds_.end() ? nullptr : &it->second;
}

// Works before synthesis too, since it divides the frame count set at load by the sample rate.
double SoundBank::durationSeconds(std::string_view name) const {
  const SoundData* sound = find(name);
  return sound ? sound->durationSeconds() : 0.0;
}

// Copies of the names, in the map's sorted order rather than the file's.
std::vector<std::string> SoundBank::names() const {
  std::vector<std::string> out;
  out.reserve(sounds_.size());
  for (const auto& [name, sound] : sounds_) out.push_back(name);
  return out;
}

}  // namespace kip
