#pragma once
// Base of every behaviour attached to an object. The engine calls the steps at fixed moments of
// the frame (see Engine::step and docs/engine.md): creation once, when the object is first
// active; then the per-frame step, the physics step and the contact steps while it is active.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/DrawList.h"
#include "platform/engine/Describe.h"

namespace kip {

class Engine;
class Object;

class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Steps; all optional.
  virtual void start() {}
  virtual void update() {}
  virtual void fixedUpdate() {}
  virtual void onContactBegin(Object& /*other*/) {}
  virtual void onTriggerEnter(Object& /*other*/) {}
  virtual void onTriggerExit(Object& /*other*/) {}
  // Adds what the component draws itself (particles and the like) to the frame's list; only
  // called while its object is active. Drawing must not change the game.
  virtual void draw(DrawList& /*out*/) const {}

  // The class's settings, state and named operations.
  virtual void describe(Describe& /*d*/) {}

  Object& object() const { return *object_; }
  Engine& engine() const { return *engine_; }
  const std::string& typeName() const { return typeName_; }
  std::uint64_t id() const { return id_; }
  int executionOrder() const { return order_; }
  bool started() const { return started_; }

  // The describe table, built once per instance.
  const Describe& table();

  // Delayed calls of this component's own named operations, on game time.
  void invoke(const std::string& operation, double delay);
  void invokeRepeating(const std::string& operation, double delay, double interval);
  void cancelInvoke(const std::string& operation);
  // Runs a named operation now; false when the class has none of that name.
  bool callOperation(const std::string& operation);

 private:
  friend class Engine;
  Object* object_ = nullptr;
  Engine* engine_ = nullptr;
  std::string typeName_;
  std::uint64_t id_ = 0;
  int order_ = 0;
  bool started_ = false;
  // The class has a per-frame or physics step of its own (else the pass leaves it out).
  bool updates_ = true;
  bool fixedUpdates_ = true;
  std::unique_ptr<Describe> table_;
};

}  // namespace kip
