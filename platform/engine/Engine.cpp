// The engine's frame, its time and the application calls (quit, open a link, the hooks the
// parts call). Everything a frame runs is in the file of its concept; this file says in which
// order (see "How a frame runs" in docs/engine.md).
#include "platform/engine/Engine.h"

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/core/OneLine.h"
#include "platform/engine/DataLoader.h"
#include "platform/engine/GameFlags.h"
#include "platform/engine/Trace.h"
#include "platform/engine/TraceFormat.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

Engine::Engine(ComponentRegistry registry, std::filesystem::path assets)
    : registry_(std::move(registry)),
      data_(std::make_unique<DataLoader>(std::move(assets), registry_)),
      trace_(std::make_unique<Trace>()),
      flags_(std::make_unique<GameFlags>()),
      physics_(std::make_unique<PhysicsWorld>(Vec2{0, -9.81f})),
      tracedFlags_(std::make_unique<FlagTrace>()) {}

Engine::~Engine() {
  // Components go before the services they may refer to.
  objects_.clear();
}

void Engine::warn(const std::string& line) {
  std::cerr << "kip: " << oneLine(line) << std::endl;
  log_.write(line);
}

void Engine::setTimeScale(float scale) {
  if (scale == timeScale_) return;
  timeScale_ = scale;
  if (trace_->enabled()) trace_->event("timescale", {{"value", scale}});
}

// ---------------------------------------------------------------- the frame

std::string Engine::step(double unscaledDt) {
  std::string error;
  feedInputSources();  // the game's own input, before the frame reads it (Lifecycle.cpp)
  try {
    runFrame(unscaledDt);
  } catch (const SceneLoadError& e) {
    error = e.message;
  }
  traceFlags();
  input_.beginFrame();
  return error;
}

void Engine::runFrame(double unscaledDt) {
  unscaledDeltaTime_ = static_cast<float>(unscaledDt);
  deltaTime_ = static_cast<float>(unscaledDt * timeScale_);
  trace_->setClock(frame_, time_);
  flushDestroys();

  // 1. Input has been fed before the frame. Creation steps of what was made since the last
  //    frame, then on-screen buttons read the input.
  runStarts();
  processButtons();

  // 2. Physics: as many fixed steps as the scaled frame time calls for; none at time scale 0.
  //    Each: physics steps of components, bodies follow moved objects, Box2D steps, objects
  //    follow bodies, contacts are delivered.
  //    A frame takes at most kMostPhysicsSteps of them and drops the time beyond, as game loops
  //    do: after a stall (or a huge frame time) the game slows down instead of freezing.
  physicsAccumulator_ += deltaTime_;
  for (int steps = 0; physicsAccumulator_ + Scheduler::kTimeEpsilon >= fixedStep_; ++steps) {
    if (steps == kMostPhysicsSteps) {
      physicsAccumulator_ = 0;
      break;
    }
    physicsAccumulator_ -= fixedStep_;
    physicsStep();
  }

  // 3. Creation steps of what the physics step made.
  runStarts();

  // 4. Per-frame steps by execution order, then by creation.
  runStep<&Component::update, &Component::updates_>(updateList_);

  // 5. Delayed calls that are due, then delayed destructions, then tweens, then the audio
  //    service's clock and sounds that have played out.
  runCalls();
  // The game services' answers, at this one point of every frame.
  if (gameServices_) callback([&] { gameServices_->deliverAnswers(); });
  tweens_.advance(time_, random_);
  updateSounds();

  // The frame's time has passed.
  time_ += deltaTime_;
  unscaledTime_ += unscaledDt;

  // 6. A scene asked for during the frame: built and checked first, so that one that cannot be
  //    used leaves the old scene running.
  if (pendingScene_) {
    const std::string name = *pendingScene_;
    pendingScene_.reset();
    if (sceneBuildObserver_) sceneBuildObserver_(name);
    std::string error;
    if (!loadSceneNow(name, error)) {
      ++frame_;
      throw SceneLoadError(error);
    }
  }
  ++frame_;
}

void Engine::physicsStep() {
  runStep<&Component::fixedUpdate, &Component::fixedUpdates_>(fixedUpdateList_);
  // Objects that code, a tween or a moving parent put somewhere else take their bodies along,
  // in the order of their ids. Static bodies are looked at only when their object may have
  // moved; then the two lists are merged by id.
  auto follow = [this](Object* o) {
    const Vec3 p = o->position();
    if (!o->bodySyncedAt_ || !(*o->bodySyncedAt_ == p)) {
      physics_->setTransform(o->body_->id(), {p.x, p.y}, o->rotation().z);
      o->bodySyncedAt_ = p;
    }
  };
  if (movedStatics_.empty()) {
    for (Object* o : movingBodies_) follow(o);
  } else {
    std::sort(movedStatics_.begin(), movedStatics_.end(), [](const Object* a, const Object* b) { return a->id_ < b->id_; });
    auto moving = movingBodies_.begin();
    for (Object* s : movedStatics_) {
      for (; moving != movingBodies_.end() && (*moving)->id_ < s->id_; ++moving) follow(*moving);
      s->staticMoved_ = false;
      follow(s);
    }
    for (; moving != movingBodies_.end(); ++moving) follow(*moving);
    movedStatics_.clear();
  }
  physics_->step(fixedStep_);
  syncBodiesToObjects();
  deliverContacts();
}

void Engine::syncBodiesToObjects() {
  // Box2D never moves a static body, so only the moving ones can have gone somewhere.
  for (Object* o : movingBodies_) {
    const Vec2 p = physics_->position(o->body_->id());
    Vec3 now = o->position();
    if (p.x != now.x || p.y != now.y) {
      o->setPosition({p.x, p.y, now.z});
      now = o->position();  // under a parent, as the local position gives it back
    }
    o->bodySyncedAt_ = now;
  }
}

namespace {
bool byId(const Object* a, const Object* b) { return a->id() < b->id(); }
}  // namespace

void Engine::addBodyObject(Object& o) {
  if (o.staticBody_) {
    ++staticBodies_;
    return;
  }
  movingBodies_.insert(std::upper_bound(movingBodies_.begin(), movingBodies_.end(), &o, byId), &o);
}

void Engine::removeBodyObject(Object& o) {
  if (!o.body_) return;
  if (o.bodyMadeInPlay_) {
    o.bodyMadeInPlay_ = false;
    --madeBodies_;
  }
  if (o.staticBody_) {
    --staticBodies_;
    if (o.staticMoved_) std::erase(movedStatics_, &o);
    o.staticMoved_ = false;
    return;
  }
  auto it = std::lower_bound(movingBodies_.begin(), movingBodies_.end(), &o, byId);
  if (it != movingBodies_.end() && *it == &o) movingBodies_.erase(it);
}

void Engine::staticMayHaveMoved(Object& root) {
  if (root.staticBody_ && !root.staticMoved_) {
    root.staticMoved_ = true;
    movedStatics_.push_back(&root);
  }
  for (Object* c : root.children_) staticMayHaveMoved(*c);
}

void Engine::runCalls() {
  // Calls made while these run wait for the next frame, so a call of delay 0 that schedules
  // itself again cannot hold the frame forever.
  const std::uint64_t limit = scheduler_.beginPass();
  Scheduler::Call& call = dueCall_;
  while (scheduler_.nextDueCall(time_, limit, call)) {
    auto comp = components_.find(call.component);
    if (comp == components_.end()) continue;
    Component* c = comp->second;
    callback([&] { c->callOperation(call.operation); });
  }
  scheduler_.takeDueDestroys(time_, dueDestroys_);
  for (auto& r : dueDestroys_) callback([&] { destroy(r.get()); });
}

// ---------------------------------------------------------------- delayed calls and tweens

void Engine::schedule(Component& c, const std::string& operation, double delay, std::optional<double> interval) {
  scheduler_.call(c.id(), operation, time_ + std::max(0.0, delay), interval);
}

void Engine::cancel(Component& c, const std::string& operation) { scheduler_.cancel(c.id(), operation); }

void Engine::tween(Object& object, const TweenRequest& request) {
  tweens_.start(object.shared_from_this(), request, time_);
}

void Engine::tween(Object& object, TweenKind kind, const TweenArgs& args) {
  tween(object, TweenRequest::from(kind, args));
}

// ---------------------------------------------------------------- application

void Engine::quit() {
  if (!quit_) trace_->event("quit");
  quit_ = true;
}

void Engine::openUrl(const std::string& url) {
  urls_.push_back(url);
  trace_->event("url", {{"url", url}});
  if (urlOpener_) urlOpener_(url);
}

void Engine::onTagChanged(Object& o, const std::string& oldTag) {
  unindexTag(o, oldTag);
  indexTag(o);
  // The hooks run within frames: the trace's fields are only built when there is a trace.
  if (trace_->enabled()) trace_->event("tag", {{"id", o.id()}, {"name", o.name()}, {"tag", o.tag()}});
}

void Engine::onActiveChanged(Object& o) {
  onHierarchyChanged();
  if (trace_->enabled()) trace_->event("active", {{"id", o.id()}, {"name", o.name()}, {"on", o.activeSelf()}});
  if (o.activeInHierarchy()) startSounds(o);
}

void Engine::onTextChanged(Object& o) {
  if (trace_->enabled()) trace_->event("text", {{"id", o.id()}, {"name", o.name()}, {"text", o.text()->text}});
}

}  // namespace kip
