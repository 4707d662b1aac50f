#pragma once
// Turns a written-down sound (voices of notes with a waveform and an envelope) into samples.
// Everything here is deterministic: noise comes from a seeded generator, so a sound renders to
// the same samples on every run and every machine.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kip {

inline constexpr int kSampleRate = 44100;

enum class Waveform { Sine, Square, Triangle, Saw, Noise };

// Per note, in seconds (sustain is a level 0..1). Release is taken from the end of the note's own
// time, so every note is back at silence when its time is up.
struct Envelope {
  double attack = 0.005;
  double decay = 0.05;
  double sustain = 0.7;
  double release = 0.03;
};

// One note or rest. A note glides from fromHz to toHz over its length (equal for a plain note).
// For noise the frequency is how often a new random level is drawn: high is hiss, low is rumble.
struct Note {
  bool rest = false;
  double fromHz = 0.0;
  double toHz = 0.0;
  double beats = 0.0;
};

struct Voice {
  Waveform wave = Waveform::Square;
  double duty = 0.5;       // square only: fraction of the cycle spent high
  double volume = 1.0;
  double lowpassHz = 0.0;  // 0: no filter
  double startBeats = 0.0;
  Envelope envelope;
  std::uint32_t seed = 1;  // noise only
  std::vector<Note> notes;

  double lengthBeats() const;
};

struct Score {
  double tempo = 60.0;       // beats per minute; 60 makes a beat one second
  double volume = 1.0;
  double lengthBeats = 0.0;  // 0: until the last voice ends
  std::vector<Voice> voices;

  double totalBeats() const;
  double totalSeconds() const { return totalBeats() * 60.0 / tempo; }
};

// Samples in -1..1 (more if the score is too loud; the caller decides what to do with that).
// Once `stop` reads true (it is looked at note by note), gives up and returns nothing.
std::vector<float> synthesize(const Score& score, int sampleRate = kSampleRate, const std::atomic<bool>* stop = nullptr);
// How many samples synthesize() makes of the score, without making them.
std::size_t sampleCount(const Score& score, int sampleRate = kSampleRate);

}  // namespace kip
