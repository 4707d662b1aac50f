#pragma once
// The engine: the objects of the loaded scene, their components, game time, delayed calls,
// tweens, physics, and the frame that runs them all in a fixed order (step; see "How a frame
// runs" in docs/engine.md). The work is split by concept over the files of this folder:
//   Engine.cpp        the frame, time and the application calls
//   SceneBuild.cpp    scenes and templates turned into objects (build, check, swap)
//   Lifecycle.cpp     finding objects, destruction, creation steps, per-frame steps
//   Scheduler.h/.cpp  the one timer queue: delayed calls and delayed destructions
//   Contacts.cpp      physics contacts delivered to the components of both objects
//   Buttons.cpp       on-screen buttons
//   Sounds.cpp        the sound parts of objects
//   Dump.cpp          the draw list, the dump and the flag trace
//   DataLoader.h/.cpp, ObjectParser.cpp   scene and template files read and checked
// This header stays free of JSON so that a component that includes it compiles quickly.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Log.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Object.h"
#include "platform/engine/Scheduler.h"
#include "platform/engine/Services.h"
#include "platform/input/Input.h"
#include "platform/physics/ContactEvent.h"
#include "platform/random/Random.h"
#include "platform/tween/Tween.h"

namespace kip {

class PhysicsWorld;
class DataLoader;
class Trace;
class GameFlags;
struct DrawItem;
struct SceneData;
struct ObjectData;
struct ComponentData;
struct Template;
class Preferences;

// Thrown out of the frame by runFrame when a scene asked for during play cannot be used (step
// returns it instead); the old scene is still in place. The runner reports it, one line, and
// ends the run with status 2.
struct SceneLoadError : std::runtime_error {
  explicit SceneLoadError(const std::string& what) : std::runtime_error(what), message(what) {}
  std::string message;
};

class Engine {
  friend class Object;  // tells when a static body may have moved

 public:
  Engine(ComponentRegistry registry, std::filesystem::path assets);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Services. The optional ones may be absent (tests, headless runs).
  Random& random() { return random_; }
  Input& input() { return input_; }
  Trace& trace() { return *trace_; }
  DebugLog& log() { return log_; }
  GameFlags& flags() { return *flags_; }
  TweenSystem& tweens() { return tweens_; }
  PhysicsWorld& physics() { return *physics_; }
  DataLoader& data() { return *data_; }
  const ComponentRegistry& registry() const { return registry_; }
  // The services the engine declares (Services.h), installed by the runner or a test.
  ServicePtr<PreferenceStore> preferences() const { return preferences_; }
  void setPreferences(PreferenceStore* p) { preferences_ = p; }
  Audio* audio() const { return audio_; }
  void setAudio(Audio* a) { audio_ = a; }
  AdvertClient* adverts() const { return adverts_; }
  void setAdverts(AdvertClient* a) { adverts_ = a; }
  // The game-services client; its answers are delivered in runFrame, after the delayed calls.
  GameServices* gameServices() const { return gameServices_; }
  void setGameServices(GameServices* s) { gameServices_ = s; }
  Haptics* haptics() const { return haptics_; }
  void setHaptics(Haptics* h) { haptics_ = h; }

  // Time.
  double time() const { return time_; }
  float deltaTime() const { return deltaTime_; }
  double unscaledTime() const { return unscaledTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  float timeScale() const { return timeScale_; }
  void setTimeScale(float scale);
  // The rate a window's frames keep to. A scene's request lasts as long as the scene: every
  // scene starts at the default.
  static constexpr int kDefaultTargetFrameRate = 60;
  int targetFrameRate() const { return targetFrameRate_; }
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  std::uint64_t frame() const { return frame_; }
  // Game time and unscaled time set before the first frame: a recording of a game that began
  // later in a run starts the clocks where that game began, so that every sum of frame times
  // rounds as it did.
  void setClocks(double time, double unscaledTime) {
    time_ = time;
    unscaledTime_ = unscaledTime;
  }
  // Told of a scene the frame asked for, just before it is built (the frame's time has passed).
  void setSceneBuildObserver(std::function<void(const std::string& scene)> observer) {
    sceneBuildObserver_ = std::move(observer);
  }
  float fixedStep() const { return fixedStep_; }
  // The most physics steps one frame takes; the frame time beyond is dropped.
  static constexpr int kMostPhysicsSteps = 64;
  // The most objects and bodies made in play (by instantiate) that live at once, beside those of
  // the scene's file (ObjectParser.h bounds those). The shipped stages, the title's attract mode
  // and a full game never hold more than 160 objects and 50 bodies in all; past these limits
  // instantiate makes nothing, and says so once a run. Bodies piled on one another cost Box2D the
  // square of their number, so theirs is the tighter one.
  static constexpr std::size_t kMostMadeObjects = 5000;
  static constexpr std::size_t kMostMadeBodies = 256;
  Color background() const { return background_; }
  // A shift of the whole world as drawn (the screen shaking), in world units; the on-screen parts
  // stay put. Drawing only: nothing moves. Back to none when a scene loads.
  void setViewShake(Vec2 offset) { viewShake_ = offset; }
  Vec2 viewShake() const { return viewShake_; }

  // Scenes.
  // Loads a scene at once (start-up, tests); false with `error` set when it cannot be used, and
  // then nothing of it was built and the old scene is untouched.
  bool loadSceneNow(const std::string& name, std::string& error);
  bool loadSceneData(const SceneData& scene, std::string& error);
  // A load asked for during a frame takes effect at the end of that frame.
  void loadScene(const std::string& name) { pendingScene_ = name; }
  const std::string& sceneName() const { return sceneName_; }
  // A template the game or a service makes by name (not through a setting), checked with every
  // scene that loads, so that a broken file is reported then and not when it is first needed.
  void requireTemplate(const std::string& name) { requiredTemplates_.push_back(name); }

  // Objects.
  Object* createObject(const std::string& name);  // an empty object (tests, engine)
  Object* instantiate(const TemplateRef& tpl, Vec3 position);  // at a position, no rotation
  Object* instantiate(const TemplateRef& tpl);                 // at the template's own placement
  Object* instantiate(const std::string& templateName, std::optional<Vec3> position = std::nullopt);
  TemplateRef templateRef(const std::string& name);
  // Adds a component by type name (tests and scene building); its creation step runs when the
  // object is first active.
  Component* addComponent(Object& object, const std::string& type);
  template <typename T>
  T* addComponent(Object& object, const std::string& type) {
    return dynamic_cast<T*>(addComponent(object, type));
  }
  // Requests destruction; carried out when the running step returns, or after `delay` seconds.
  void destroy(Object* object, double delay = 0);
  std::vector<ObjectRef> findAllWithTag(const std::string& tag) const;
  Object* findWithTag(const std::string& tag) const;
  Object* findByName(const std::string& name) const;
  Object* findById(std::uint64_t id) const;
  std::size_t objectCount() const { return objects_.size(); }
  // Live objects in creation order.
  std::vector<Object*> objects() const;
  // The first of them for which `pred` holds, or nullptr: objects() without making the list.
  template <typename Pred>
  Object* findFirst(Pred pred) const {
    for (const auto& [id, o] : objects_)
      if (pred(*o)) return o.get();
    return nullptr;
  }

  // Physics of one object (used by the parts and by tools such as the `warp` script verb).
  void teleport(Object& object, Vec3 position);

  // Delayed calls of components (see Component::invoke).
  void schedule(Component& c, const std::string& operation, double delay, std::optional<double> interval);
  void cancel(Component& c, const std::string& operation);
  std::size_t pendingCalls() const { return scheduler_.pendingCalls(); }

  // Tweens on game time: typed in code, by named values where data and scripts speak.
  void tween(Object& object, const TweenRequest& request);
  void tween(Object& object, TweenKind kind, const TweenArgs& args);

  // The sound of a sound or music object: paused, and played again from where it stood.
  void pauseSound(Object& object);
  void resumeSound(Object& object);
  bool soundPlaying(Object& object) const;

  // Buttons: runs the operation bound to the button on `object`, as a tap on it does.
  bool clickButton(Object& object);

  // A fault the game goes on past (a limit reached): one line on standard error, and the same in
  // the debug log, so that a trace shows where in the run it happened.
  void warn(const std::string& line);

  // Application.
  void quit();
  bool quitRequested() const { return quit_; }
  // A developer's run (headless, or asked for with --dev): the developers' own buttons show.
  // A player's run (a window or a web page without it) never shows them.
  bool developerRun() const { return developerRun_; }
  void setDeveloperRun(bool on) { developerRun_ = on; }
  // Traced, then handed to the opener when one is installed (the windowed runner's).
  void openUrl(const std::string& url);
  void setUrlOpener(std::function<void(const std::string&)> opener) { urlOpener_ = std::move(opener); }
  const std::vector<std::string>& openedUrls() const { return urls_; }

  // The one frame entry, used by the windowed and headless runners, the tests and the
  // benchmarks alike: the frame of `unscaledDt` seconds (runFrame), the flags that changed go to
  // the trace, and the input's edges (pressed, released this frame) are cleared for the next
  // one. Input for the frame is fed before the call. Returns the message of a scene asked for
  // during the frame that could not be loaded (the old scene then keeps running), else empty.
  std::string step(double unscaledDt);

  // Input sources: input the game makes itself (the title's attract mode plays through an
  // autoplay). step calls each at its very start, before the frame, so the frame reads what it
  // feeds as it would a player's; a source goes with the component that added it. What a source
  // feeds is not told to the input's observer: a replay makes it again by itself.
  void addInputSource(Component& owner, std::function<void()> feed);

  // The frame alone: physics, creation steps, per-frame steps, delayed calls and tweens, then a
  // requested scene load; throws SceneLoadError when that load fails.
  void runFrame(double unscaledDt);

  // Flags that changed since the last check go to the trace (step does it each frame).
  void traceFlags();
  // What the renderer draws this frame.
  void buildDrawList(std::vector<DrawItem>& out) const;
  // Every live object and flag, for --dump.
  nlohmann::ordered_json dump() const;

  // Hooks the parts call.
  void onTagChanged(Object& o, const std::string& oldTag);
  void onActiveChanged(Object& o);
  void onHierarchyChanged() {
    ++hierarchyChanges_;
    ++runnableChanges_;
    startsSettled_ = false;
  }
  void onTextChanged(Object& o);

 private:
  struct FlagTrace;
  using Settings = std::vector<std::pair<Component*, const ComponentData*>>;

  // SceneBuild.cpp
  // Made and indexed under `tag` (what a new object has unless its data names another).
  Object* newObject(const std::string& name, const std::string& tag = Object::kUntagged);
  Object* build(const ObjectData& data, Object* parent, std::map<std::string, Object*>& names, Settings& settings);
  void applySettings(const Settings& settings, const std::map<std::string, Object*>& names);
  Object* instantiateAt(const Template& tpl, std::optional<Vec3> position);
  // Whether the scene has room for one more of `tpl` within kMostLiveObjects and kMostLiveBodies;
  // the first time it has not, says so (warn).
  bool roomFor(const Template& tpl);
  // Checks what the bodies of a built tree would be given, after scaling and nesting: empty, or
  // what is wrong with which object.
  std::string checkBodies(const Object& o, const ObjectData& data, const std::string& path) const;
  void makeBodies(PhysicsWorld& world, Object& o, const ObjectData& data);
  void createBody(PhysicsWorld& world, Object& o, const ObjectData& data);
  // Removes the objects made from `firstId` on, bodies and calls and all (a build that failed
  // its checks, or the old scene once the new one stands).
  void discardObjects(std::uint64_t fromId, std::uint64_t toId);
  void clearScene(std::uint64_t keepFromId);
  // Lifecycle.cpp
  struct Runnable {
    Component* component;
    std::uint64_t id;  // read without touching the component, which may have gone
  };
  // A step pass's snapshot, kept while nothing that makes it changed.
  struct StepList {
    std::vector<Runnable> runnables;
    std::uint64_t builtAt = ~std::uint64_t{0};
  };
  void flushDestroys();
  void destroyNow(Object& o);
  void runStarts();
  // Runs `stepOf` of every started component of an active object, by execution order; `list`
  // holds the pass's snapshot, kept between frames so that a frame allocates nothing.
  // `runs`: the component's flag saying it has that step of its own.
  // `Step` is a template argument so that the call in the loop is a plain virtual call.
  template <void (Component::*Step)(), bool Component::*Runs>
  void runStep(StepList& steps);
  // The live components by execution order, then by creation: rebuilt only after components
  // came or went.
  const std::vector<Component*>& executionOrder();
  static bool byExecutionOrder(const Component* a, const Component* b);
  void componentsGone() {
    orderStale_ = true;
    ++componentRemovals_;
    ++runnableChanges_;
  }
  bool live(const Object* o) const;
  void feedInputSources();
  // Engine.cpp
  void physicsStep();
  void syncBodiesToObjects();
  // Bodies: the lists the physics step walks, and the static bodies that code, a tween or a
  // moving parent may have moved (Object tells through staticMayHaveMoved).
  void addBodyObject(Object& o);
  void removeBodyObject(Object& o);
  void staticMayHaveMoved(Object& root);
  void runCalls();
  // Contacts.cpp
  void deliverContacts();
  // Buttons.cpp
  void processButtons();
  // Sounds.cpp
  void startSounds(Object& root);
  void stopSound(Object& o);
  void updateSounds();
  // Runs `f` as one engine callback: destruction requests are carried out when it returns.
  template <typename F>
  void callback(F&& f) {
    f();
    // Asked here, not in the call: most callbacks destroy nothing, and a frame runs many.
    if (!destroyQueue_.empty()) flushDestroys();
  }

  ComponentRegistry registry_;
  std::unique_ptr<DataLoader> data_;
  Random random_;
  Input input_;
  std::unique_ptr<Trace> trace_;
  DebugLog log_;
  std::unique_ptr<GameFlags> flags_;
  TweenSystem tweens_;
  Scheduler scheduler_;
  std::unique_ptr<PhysicsWorld> physics_;
  PreferenceStore* preferences_ = nullptr;
  Audio* audio_ = nullptr;
  bool developerRun_ = true;
  AdvertClient* adverts_ = nullptr;
  GameServices* gameServices_ = nullptr;
  Haptics* haptics_ = nullptr;
  std::function<void(const std::string&)> urlOpener_;
  std::function<void(const std::string&)> sceneBuildObserver_;

  double time_ = 0;
  float deltaTime_ = 0;
  double unscaledTime_ = 0;
  float unscaledDeltaTime_ = 0;
  float timeScale_ = 1;
  int targetFrameRate_ = kDefaultTargetFrameRate;
  std::uint64_t frame_ = 0;
  float fixedStep_ = 0.02f;
  std::vector<std::string> requiredTemplates_;
  double physicsAccumulator_ = 0;
  Color background_;
  Vec2 viewShake_{0, 0};

  std::string sceneName_;
  std::optional<std::string> pendingScene_;
  std::uint64_t nextObjectId_ = 1;
  std::uint64_t nextComponentId_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Object>> objects_;  // by id: creation order
  // The live objects of each tag, in id order: the first active one is what a walk over all
  // objects would meet first, found without walking them (enemies ask every frame).
  std::unordered_map<std::string, std::vector<Object*>> tagged_;
  void indexTag(Object& o);
  void unindexTag(Object& o, const std::string& tag);
  std::map<std::uint64_t, Component*> components_;             // live components by id
  std::vector<std::uint64_t> pendingStarts_;
  std::vector<Component*> executionOrder_;
  bool orderStale_ = true;
  std::uint64_t componentRemovals_ = 0;
  // Counts changes that may turn an object active or inactive in its hierarchy (an object
  // switched on or off, or moved under another parent): until the next one, a component waiting
  // for its start still waits, and one found active at the start of a step pass still is.
  std::uint64_t hierarchyChanges_ = 0;
  bool startsSettled_ = false;
  // Counts what may change the components a step pass runs: components come or go or start,
  // objects switched, moved under another parent or asked to go.
  std::uint64_t runnableChanges_ = 0;  // every waiting start was looked at since the last change
  StepList updateList_, fixedUpdateList_;
  std::vector<Component*> startsReady_;
  Scheduler::Call dueCall_;  // runCalls' lists, kept from frame to frame
  std::vector<ObjectRef> dueDestroys_;
  std::vector<std::uint64_t> startsIds_;
  // Contact delivery nests (a handler that destroys an object delivers the contacts that ends):
  // one pair of lists per depth, kept between frames.
  struct ContactScratch {
    std::vector<ContactEvent> events;
    std::vector<std::uint64_t> components;
  };
  static constexpr std::size_t kContactsReserved = 64;  // more than a busy step begins
  std::vector<std::unique_ptr<ContactScratch>> contactScratch_;
  std::size_t contactDepth_ = 0;
  // Objects with a body, by id (the order in which bodies follow their objects, as Box2D's
  // contact order depends on it): the moving ones, walked every physics step, and the static
  // ones that may have moved since the last step.
  std::vector<Object*> movingBodies_;
  std::vector<Object*> movedStatics_;
  std::size_t staticBodies_ = 0;
  // Objects whose sound removes them once played, by id.
  std::vector<Object*> oneShots_;
  std::vector<ObjectRef> destroyQueue_;  // handles: a parent that goes first takes its queued children
  std::unique_ptr<FlagTrace> tracedFlags_;
  std::vector<std::string> urls_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> inputSources_;  // by component id
  bool quit_ = false;
  // Objects from this id on were made in play (the scene's own come before), and how many of
  // them, and of their bodies, live.
  std::uint64_t playFromId_ = 1;
  std::size_t madeObjects_ = 0;
  std::size_t madeBodies_ = 0;
  bool madeInPlay(const Object& o) const;
  bool creationLimitWarned_ = false;
};

}  // namespace kip
