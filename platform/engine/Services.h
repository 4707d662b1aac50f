#pragma once
// The services the engine talks to but does not implement: sound output, stored preferences,
// adverts and (later) the game's online services. Each is an interface declared here and
// implemented in its own folder of platform/ (audio/, prefs/, adverts/), so the engine builds and
// tests without any of them; every one may be absent, and callers check.
#include <cstdint>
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

// ---------------------------------------------------------------- game services

// Sign-in, leaderboards and the like; the interface is declared by the code that implements it.
class GameServices;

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
