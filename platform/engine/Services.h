#pragma once
// The services the engine talks to but does not implement: sound output, stored preferences,
// adverts and (later) the game's online services. Each is an interface declared here and
// implemented in its own folder of platform/ (audio/, prefs/, adverts/), so the engine builds and
// tests without any of them; every one may be absent, and callers check.
#include <cstdint>
#include <vector>
#include <optional>
#include <map>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kip {

// ---------------------------------------------------------------- sound

// A playing (or paused) sound. 0 means "no source": what play() returns when it cannot play.
using SourceId = std::uint32_t;
inline constexpr SourceId kNoSource = 0;

enum class SourceState { Playing, Paused, Stopped };

inline const char* toString(SourceState state) {
  switch (state) {
    case SourceState::Playing: return "playing";
    case SourceState::Paused: return "paused";
    case SourceState::Stopped: return "stopped";
  }
  return "unknown";
}

// Music (tunes and jingles, started as music) or effects (everything else): each has a volume.
enum class SoundKind { Music, Effects };

// The game's sound service: play effects and music by name, pause and resume single sources or
// everything at once.
class Audio {
 public:
  virtual ~Audio() = default;

  // Starts a sound. A music source is exclusive: starting one stops every other music source that
  // is playing. A paused music source is left paused, so a tune put on hold for an interlude
  // (the stage music during power mode) can be resumed afterwards.
  // Returns kNoSource, and sets lastError(), for an unknown sound or when nothing can play.
  virtual SourceId play(std::string_view sound, bool loop, bool music) = 0;

  // These ignore ids that are unknown or already stopped.
  virtual void pause(SourceId id) = 0;
  // Continues a paused source where it was paused. Resuming a music source stops any other
  // music source that is playing.
  virtual void resume(SourceId id) = 0;
  virtual void stop(SourceId id) = 0;

  // Stopped for ids that were never issued, were stopped, or have finished.
  virtual SourceState state(SourceId id) const = 0;

  // Once a frame: one-shots that have finished become Stopped here (headless: once they have
  // been playing for their duration of update() time; paused time does not count).
  virtual void update(double dtSeconds) = 0;

  // For the whole game going away (backgrounded, window hidden): pauses every playing source.
  // resumeAll() resumes only the sources pauseAll() paused; one the game paused stays paused.
  virtual void pauseAll() = 0;
  virtual void resumeAll() = 0;

  // Silences every sound, playing or to come, without changing any source's state.
  virtual void setMuted(bool muted) = 0;
  virtual bool muted() const = 0;

  // The volume of every source of a kind, playing or to come, from 0 (silent) to 1 (as the
  // sound was made); values outside are taken as the nearest end. The mute is on top of it.
  virtual void setVolume(SoundKind kind, float volume) = 0;
  virtual float volume(SoundKind kind) const = 0;
  // How loud a source is heard right now, 0 to 1: its kind's volume, or 0 while muted; 0 for a
  // source that is not playing or paused.
  virtual float level(SourceId id) const = 0;

  // Why the last play() returned kNoSource; empty after a successful play().
  virtual const std::string& lastError() const = 0;
};

// ---------------------------------------------------------------- preferences

// Whole numbers by text key (best score, sound on/off, ...). The store in prefs/ keeps them in
// SQLite; reads are served from memory.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual std::int64_t getInt(std::string_view key, std::int64_t fallback = 0) const = 0;
  virtual bool hasKey(std::string_view key) const = 0;
  virtual void setInt(std::string_view key, std::int64_t value) = 0;
};

// ---------------------------------------------------------------- adverts

// The advertising client the game talks to: initialise with the game identifier, ask whether an
// advert is ready, show one.
class AdvertClient {
 public:
  virtual ~AdvertClient() = default;
  virtual void initialise(const std::string& gameId, bool testMode) = 0;
  virtual bool isReady() const = 0;
  virtual void show() = 0;
  virtual bool initialised() const = 0;
};

// ---------------------------------------------------------------- haptics

// The device's vibration motor, where it has one (a phone's browser; never a desktop window): a
// short buzz the player feels. Nothing it does reaches the game: no state, no random draw, no
// trace line, so a game plays the same with it or without.
class Haptics {
 public:
  virtual ~Haptics() = default;
  // Whether this device can vibrate at all; the game offers the setting only where it can.
  virtual bool canVibrate() const = 0;
  // A buzz of about `ms` milliseconds, or nothing where the device cannot.
  virtual void vibrate(int ms) = 0;
};

// ---------------------------------------------------------------- game services

// The game-services client the game talks to: sign the local player in, report scores to a
// leaderboard, show the leaderboard view. Providers (services/) differ in where the board lives;
// the game sees only this interface.
//
// Every answer reaches the game through a callback on the main thread, inside deliverAnswers(),
// which the engine calls at one fixed point of every frame; answers come in the order the requests
// were made, and a request never waits for its answer. Before activate(), the client does not
// serve the game: a sign-in or a report is answered false, nobody is signed in, and a request to
// show the view is dropped. Initialising, activating and signing in again are all accepted.
// Options a provider understands; the default configuration sets none of them.
struct GameServicesConfiguration {
  std::map<std::string, std::string, std::less<>> options;
};

using AnswerCallback = std::function<void(bool success)>;

// One line of a leaderboard view.
struct LeaderboardEntry {
  int rank = 0;             // 1 for the best; equal scores share a rank
  std::string player;
  std::int64_t score = 0;
  std::string date;         // YYYY-MM-DD of the score
  bool own = false;         // the local player's line
};

// One of the local player's latest scores that is not on the board (yet), and why.
struct LeaderboardPost {
  enum class State {
    Waiting,   // still on this machine, to be sent when the board can be reached
    Checking,  // received; the board replays its game before the score counts
    Refused,   // the board would not take it, for `reason` (in plain words)
  };
  std::int64_t score = 0;
  State state = State::Waiting;
  std::string reason;
};

// What the view shows: every player's best score on one board, best first.
struct LeaderboardPage {
  std::string board;
  std::vector<LeaderboardEntry> top;
  // The local player's best line when it is not among `top`.
  std::optional<LeaderboardEntry> ownBelow;
  // The online board could not be reached: this is the board on this machine instead.
  bool offline = false;
  // The local player's latest scores that the top does not count (yet), newest first. Only an
  // online board's provider has any.
  std::vector<LeaderboardPost> recent;
};

// Draws a page over the game; the runner installs one that builds the in-game overlay.
using LeaderboardPresenter = std::function<void(const LeaderboardPage&)>;

class GameServices {
 public:
  virtual ~GameServices() = default;

  // The operations the game uses.
  virtual GameServicesConfiguration defaultConfiguration() const = 0;
  virtual void initialise(const GameServicesConfiguration& configuration) = 0;
  virtual void activate() = 0;
  // Tries to sign the local player in and later calls `answer` once.
  virtual void authenticate(AnswerCallback answer) = 0;
  // True once a sign-in has succeeded in this run of the game.
  virtual bool isAuthenticated() const = 0;
  // Sends `score` to the board `board` and later calls `answer` once with the outcome.
  virtual void reportScore(std::int64_t score, const std::string& board, AnswerCallback answer) = 0;
  // Shows the provider's leaderboard view over the game (through the presenter).
  virtual void showLeaderboard() = 0;

  // Wiring, for the engine and the runner.
  // Runs the answers that are due, in request order; the engine calls it once a frame.
  virtual void deliverAnswers() = 0;
  virtual void setPresenter(LeaderboardPresenter presenter) = 0;
};


// ---------------------------------------------------------------- handles

// What the engine's accessor of a service gives: the interface, readable as a pointer to the
// implementation a caller knows it installed (`const Preferences* p = engine().preferences()`),
// and null when no service is installed.
template <typename Interface>
class ServicePtr {
 public:
  ServicePtr(Interface* p = nullptr) : p_(p) {}  // NOLINT: a pointer is what it stands for
  Interface* get() const { return p_; }
  Interface* operator->() const { return p_; }
  Interface& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator Interface*() const { return p_; }  // NOLINT
  template <typename T>
    requires(std::is_base_of_v<Interface, std::remove_cv_t<T>> && !std::is_same_v<std::remove_cv_t<T>, Interface>)
  operator T*() const {  // NOLINT
    return dynamic_cast<T*>(p_);
  }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }

 private:
  Interface* p_;
};

}  // namespace kip
