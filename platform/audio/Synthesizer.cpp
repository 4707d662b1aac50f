#include "platform/audio/Synthesizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kip {

namespace {

// Shortest fade in and out we allow, whatever the data says: a step from silence to full level
// between two samples is heard as a click.
constexpr double kMinRampSeconds = 0.002;

// Band-limited step correction: a naive square or saw jumps within one sample, which folds
// harsh overtones back into the audible range. Smoothing the jump over one sample on each side
// keeps the chiptune edge without the fizz.
double polyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {
    next_ = draw();
    advance();
  }

  // Linearly joins random levels drawn `step` cycles apart: a soft, pitch-coloured hiss rather
  // than the white-noise crackle of one random value per sample.
  double sample(double step) {
    phase_ += step;
    while (phase_ >= 1.0) {
      phase_ -= 1.0;
      advance();
    }
    return previous_ + (next_ - previous_) * phase_;
  }

 private:
  void advance() {
    previous_ = next_;
    next_ = draw();
  }
  double draw() {
    // xorshift32: tiny, fast, and the same everywhere.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483647.5 - 1.0;
  }

  std::uint32_t state_;
  double previous_ = 0.0;
  double next_ = 0.0;
  double phase_ = 0.0;
};

double oscillator(Waveform wave, double phase, double step, double duty) {
  switch (wave) {
    case Waveform::Sine: return std::sin(2.0 * std::numbers::pi * phase);
    case Waveform::Square: {
      double value = phase < duty ? 1.0 : -1.0;
      value += polyBlep(phase, step);
      value -= polyBlep(std::fmod(phase + 1.0 - duty, 1.0), step);
      // A narrow pulse sits mostly low; without centring it, every note would also push the
      // speaker off centre and back, a soft thump at each note.
      return value - (2.0 * duty - 1.0);
    }
    case Waveform::Triangle: return 1.0 - 4.0 * std::abs(phase - 0.5);
    case Waveform::Saw: return 2.0 * phase - 1.0 - polyBlep(phase, step);
    case Waveform::Noise: return 0.0;  // handled by the caller, it has state
  }
  return 0.0;
}

// Level of the envelope `i` samples into a note, before the release is applied.
double heldLevel(const Envelope& e, double attack, double decay, double i) {
  if (i < attack) return i / attack;
  if (i < attack + decay) return 1.0 - (1.0 - e.sustain) * (i - attack) / decay;
  return e.sustain;
}

struct VoiceRenderer {
  const Voice& voice;
  int sampleRate;
  Noise noise;
  double lowpassState = 0.0;
  double lowpassCoefficient = 1.0;

  VoiceRenderer(const Voice& v, int rate) : voice(v), sampleRate(rate), noise(v.seed) {
    if (v.lowpassHz > 0.0) {
      lowpassCoefficient = 1.0 - std::exp(-2.0 * std::numbers::pi * v.lowpassHz / rate);
    }
  }

  void renderNote(const Note& note, float* out, std::size_t count) {
    const double n = static_cast<double>(count);
    const double rate = sampleRate;
    const double minRamp = kMinRampSeconds * rate;
    double attack = std::max(voice.envelope.attack * rate, minRamp);
    double release = std::max(voice.envelope.release * rate, minRamp);
    const double decay = voice.envelope.decay * rate;
    // A note too short for its ramps gets them shortened in proportion; it still starts and
    // ends at silence.
    if (attack + release > n) {
      const double shrink = n / (attack + release);
      attack *= shrink;
      release *= shrink;
    }
    const double gateEnd = n - release;
    const double levelAtGate = heldLevel(voice.envelope, attack, decay, gateEnd);
    const double ratio = note.toHz / note.fromHz;
    double phase = 0.0;

    for (std::size_t k = 0; k < count; ++k) {
      const double i = static_cast<double>(k);
      // Glides are exponential, so an octave takes the same time wherever it lies.
      const double hz = note.fromHz == note.toHz ? note.fromHz : note.fromHz * std::pow(ratio, i / n);
      const double step = hz / rate;
      double raw = voice.wave == Waveform::Noise ? noise.sample(step)
                                                 : oscillator(voice.wave, phase, step, voice.duty);
      phase += step;
      phase -= std::floor(phase);
      lowpassState += lowpassCoefficient * (raw - lowpassState);
      // Filter before the envelope: the envelope alone decides where the note begins and ends.
      const double level = i < gateEnd ? heldLevel(voice.envelope, attack, decay, i)
                                       : levelAtGate * (n - i) / release;
      out[k] += static_cast<float>(lowpassState * level * voice.volume);
    }
  }
};

std::size_t sampleAt(double beats, double secondsPerBeat, int sampleRate) {
  return static_cast<std::size_t>(std::llround(beats * secondsPerBeat * sampleRate));
}

}  // namespace

double Voice::lengthBeats() const {
  double beats = startBeats;
  for (const Note& note : notes) beats += note.beats;
  return beats;
}

double Score::totalBeats() const {
  double beats = lengthBeats;
  for (const Voice& voice : voices) beats = std::max(beats, voice.lengthBeats());
  return beats;
}

std::size_t sampleCount(const Score& score, int sampleRate) {
  return sampleAt(score.totalBeats(), 60.0 / score.tempo, sampleRate);
}

std::vector<float> synthesize(const Score& score, int sampleRate, const std::atomic<bool>* stop) {
  const double secondsPerBeat = 60.0 / score.tempo;
  std::vector<float> out(sampleCount(score, sampleRate), 0.0f);
  for (const Voice& voice : score.voices) {
    VoiceRenderer renderer(voice, sampleRate);
    // Note boundaries come from the running beat count, not from summed rounded lengths, so a
    // long tune does not drift against its other voices.
    double beat = voice.startBeats;
    for (const Note& note : voice.notes) {
      if (stop && stop->load(std::memory_order_relaxed)) return {};
      const std::size_t first = std::min(sampleAt(beat, secondsPerBeat, sampleRate), out.size());
      beat += note.beats;
      const std::size_t last = std::min(sampleAt(beat, secondsPerBeat, sampleRate), out.size());
      if (!note.rest && last > first) renderer.renderNote(note, out.data() + first, last - first);
    }
  }
  for (float& sample : out) sample = static_cast<float>(sample * score.volume);
  return out;
}

}  // namespace kip
